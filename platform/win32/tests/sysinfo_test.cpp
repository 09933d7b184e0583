/*
 * Checks what the system information calls report about memory, version, date and time, and the
 * computer name in the registry. The usual pattern is to see the machine's own or default answer
 * first, then script another through the hooks and see the same call return it. Scripted values
 * outlive the call that set them, so the fixture takes them back after each test. The date and
 * time tests also pin down the buffer rules, where returned sizes include the terminating null.
 */
#include <windows.h>

#include "testing/tempfolder.h"
#include "winhooks.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

namespace {

class ScriptedMachine : public ::testing::Test {
 protected:
  // Runs even when an ASSERT has left the test early. An empty optional or a null pointer takes
  // the scripted value away again.
  void TearDown() override {
    kwin32::hooks::setMemoryTotals(std::nullopt, std::nullopt);
    kwin32::hooks::setVersion(std::nullopt);
    kwin32::hooks::setLocalTime(nullptr);
    kwin32::hooks::setMachineName(std::nullopt);
  }
};

TEST_F(ScriptedMachine, MemoryTotalsAreTheMachinesUntilScripted) {
  MEMORYSTATUSEX status{};
  // The zeroed record has no length set, which the call refuses; the caller must fill in dwLength
  // first.
  EXPECT_FALSE(GlobalMemoryStatusEx(&status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  status.dwLength = sizeof status;
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  EXPECT_EQ(status.ullTotalPhys,
            static_cast<ULONGLONG>(sysconf(_SC_PHYS_PAGES)) * static_cast<ULONGLONG>(sysconf(_SC_PAGESIZE)));
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  // Both addresses are usable, so the size of the range is their difference plus one.
  EXPECT_EQ(status.ullTotalVirtual, reinterpret_cast<ULONGLONG>(info.lpMaximumApplicationAddress) -
                                        reinterpret_cast<ULONGLONG>(info.lpMinimumApplicationAddress) + 1);

  // 8 GB and 3 GB: the first does not fit in 32 bits, so a total cut to a DWORD would show.
  kwin32::hooks::setMemoryTotals(1ull << 33, 3ull << 30);
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  EXPECT_EQ(status.ullTotalPhys, 1ull << 33);
  EXPECT_EQ(status.ullTotalVirtual, 3ull << 30);
}

TEST_F(ScriptedMachine, VersionIsTenUntilScripted) {
  OSVERSIONINFOA version{};
  EXPECT_FALSE(GetVersionExA(&version));
  version.dwOSVersionInfoSize = sizeof version;
  ASSERT_TRUE(GetVersionExA(&version));
  EXPECT_EQ(version.dwMajorVersion, 10u);
  EXPECT_EQ(version.dwMinorVersion, 0u);
  EXPECT_EQ(version.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  kwin32::hooks::setVersion(kwin32::hooks::VersionNumbers{5, 1});
  ASSERT_TRUE(GetVersionExA(&version));
  EXPECT_EQ(version.dwMajorVersion, 5u);
  EXPECT_EQ(version.dwMinorVersion, 1u);
}

TEST_F(ScriptedMachine, DateAndTimeUseTheFixedFormatsOverTheClock) {
  // The third field is the day of the week and the fourth the day, so this is 5 March at 13:05:09.
  SYSTEMTIME fixed{2007, 3, 4, 5, 13, 5, 9, 250};
  kwin32::hooks::setLocalTime(&fixed);
  char text[32];
  // Ten characters and the terminating null make 11; the time below has eight and makes 9.
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, text, sizeof text), 11);
  EXPECT_STREQ(text, "03/05/2007");
  EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, text, sizeof text), 9);
  EXPECT_STREQ(text, "13:05:09");

  // A time passed in takes precedence over the scripted clock, which is still set here.
  SYSTEMTIME given{1999, 12, 5, 31, 0, 0, 0, 0};
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &given, nullptr, text, sizeof text), 11);
  EXPECT_STREQ(text, "12/31/1999");
  EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &given, nullptr, text, sizeof text), 9);
  EXPECT_STREQ(text, "00:00:00");
}

TEST_F(ScriptedMachine, DateAndTimeRefuseSmallBuffersPicturesAndBadDates) {
  SYSTEMTIME fixed{2007, 3, 4, 5, 13, 5, 9, 250};
  // Nine bytes hold a time, 8 characters and the null, but not a date, which needs 11.
  char text[9] = "keep";
  // Size 0 asks for the size needed.
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &fixed, nullptr, nullptr, 0), 11);
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &fixed, nullptr, text, sizeof text), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // A refused call leaves the buffer as it was.
  EXPECT_STREQ(text, "keep");
  // Eight bytes would hold the characters but not the null, so the call fails; one byte more is
  // enough.
  EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &fixed, nullptr, text, 8), 0);
  EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &fixed, nullptr, text, 9), 9);
  // A picture string is refused as an invalid parameter; the fixed format is the one on offer.
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &fixed, "yyyy", text, sizeof text), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Month 13 and day 0 fail the date, and hour 25 fails the time.
  SYSTEMTIME bad{2007, 13, 0, 5, 25, 0, 0, 0};
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &bad, nullptr, text, sizeof text), 0);
  EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &bad, nullptr, text, sizeof text), 0);
}

class ComputerName : public ScriptedMachine {
 protected:
  // The value as the registry answers it; nullopt when it cannot be read.
  static std::optional<std::string> read() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
      return std::nullopt;
    char text[256];
    DWORD size = sizeof text;
    LSTATUS status = RegQueryValueExA(key, "ComputerName", nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::optional<std::string>(text) : std::nullopt;
  }

  // The root is built from the folder's path, so the folder must be declared first; it is then
  // also destroyed last.
  TempFolder folder{"computername"};
  ScopedDriveRoot root{folder.path()};
};

TEST_F(ComputerName, IsTheMachinesNameUnlessStoredOrScripted) {
  char host[256] = {};
  // The call is told of one byte less than the zeroed buffer has, so the name stays terminated
  // even if it fills the space.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  // Keeps the part before the first dot, then puts it in capitals: node1.lan becomes NODE1.
  std::string expected(host, std::strcspn(host, "."));
  for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(read(), expected);

  kwin32::hooks::setMachineName("RENDER-07");
  EXPECT_EQ(read(), "RENDER-07");
  // A stored value wins over the scripted name. The path and value name are in lower case here and
  // mixed case in read(), so the match must ignore case.
  kwin32::hooks::setRegistryValue(HKEY_LOCAL_MACHINE,
                                  "system\\currentcontrolset\\control\\computername\\computername", "computername",
                                  "Stored");
  EXPECT_EQ(read(), "Stored");
  // Deleting the top key takes the stored value below it along, and the scripted name shows
  // through again.
  kwin32::hooks::deleteRegistryKey(HKEY_LOCAL_MACHINE, "SYSTEM");
  EXPECT_EQ(read(), "RENDER-07");

  // A nameless machine has no value, nor the key.
  kwin32::hooks::setMachineName("");
  EXPECT_EQ(read(), std::nullopt);
}

}  // namespace
