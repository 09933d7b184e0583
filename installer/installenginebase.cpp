/*
 * Gives each virtual method of the engine interface a body that does no work, so a derived engine
 * overrides just the calls it can answer and a wizard can put any question to it. The bodies share
 * no state and do not depend on one another. Text getters leave the caller's buffer untouched, so
 * its content means nothing unless the call answered 0.
 */
#include "installer/installenginebase.h"

InstallEngineBase::~InstallEngineBase() = default;

int InstallEngineBase::getProductName(char*, int) { return -1; }
int InstallEngineBase::getMajorVersion(char*, int) { return -1; }
int InstallEngineBase::getVersionString(char*, int) { return -1; }
int InstallEngineBase::getWebsite(char*, int) { return -1; }
int InstallEngineBase::getSupportEmail(char*, int) { return -1; }
std::unique_ptr<char[]> InstallEngineBase::getAppIcon() { return nullptr; }
int InstallEngineBase::getInstallLogFile(char*, int) { return -1; }
int InstallEngineBase::getInstallBackupFile(char*, int) { return -1; }
int InstallEngineBase::getUninstallCmd(char*, int) { return -1; }
int InstallEngineBase::getUninstallXmlFile(char*, int) { return -1; }
int InstallEngineBase::makeTempFileName(char*, int) { return -1; }
std::unique_ptr<char[]> InstallEngineBase::getPackageEntry(const char*, size_t* size) {
  // The size pointer may be null; when given, it is zeroed so that a caller reading it after a
  // null block does not see an old length.
  if (size) *size = 0;
  return nullptr;
}
PageRecord InstallEngineBase::getPage(int) { return PageRecord{}; }
int InstallEngineBase::getPageCount() { return 0; }
// Zero would name the first page, so the absence of a page needs a negative index.
int InstallEngineBase::getCurrentPage() { return -1; }
PageItem InstallEngineBase::getPageItem(int) { return PageItem{}; }
int InstallEngineBase::getPageItemCount() { return 0; }
FieldRecord InstallEngineBase::getField(int) { return FieldRecord{}; }
int InstallEngineBase::getFieldCount() { return 0; }
int InstallEngineBase::isCancelled() { return 0; }
int InstallEngineBase::isFinished() { return 0; }
int InstallEngineBase::getDriverResult() { return 0; }
int InstallEngineBase::getVariable(const char*, char*, int) { return -1; }
int InstallEngineBase::setVariable(const char*, const char*) { return -1; }
int InstallEngineBase::helpPressed(WizardUi*) { return 0; }
int InstallEngineBase::backPressed(WizardUi*) { return 0; }
int InstallEngineBase::nextPressed(WizardUi*) { return 0; }
int InstallEngineBase::cancelPressed(WizardUi*) { return 0; }
int InstallEngineBase::showPage(int, WizardUi*) { return 0; }
