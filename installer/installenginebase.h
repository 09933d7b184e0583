// Everything a wizard asks of the engine, with neutral answers: texts -1, blocks none, records
// of zeros, counts 0, no current page (-1), flags 0, variables -1, buttons and pages 0.
#pragma once

#include "installer/installrecords.h"

#include <cstddef>
#include <memory>

class WizardUi;

class InstallEngineBase {
 public:
  virtual ~InstallEngineBase();

  // Text getters fill buffer (size bytes) and answer 0 or -1.
  virtual int getProductName(char* buffer, int size);
  virtual int getMajorVersion(char* buffer, int size);
  virtual int getVersionString(char* buffer, int size);
  virtual int getWebsite(char* buffer, int size);
  virtual int getSupportEmail(char* buffer, int size);
  // The "AppIcon" package entry, a picture, or none.
  virtual std::unique_ptr<char[]> getAppIcon();
  virtual int getInstallLogFile(char* buffer, int size);
  virtual int getInstallBackupFile(char* buffer, int size);
  virtual int getUninstallCmd(char* buffer, int size);
  virtual int getUninstallXmlFile(char* buffer, int size);
  virtual int makeTempFileName(char* buffer, int size);
  // A package entry inflated into a new block (content and a NUL), or none; size is its length.
  virtual std::unique_ptr<char[]> getPackageEntry(const char* name, size_t* size);
  virtual PageRecord getPage(int index);
  virtual int getPageCount();
  virtual int getCurrentPage();
  virtual PageItem getPageItem(int index);
  virtual int getPageItemCount();
  virtual FieldRecord getField(int index);
  virtual int getFieldCount();
  virtual int isCancelled();
  virtual int isFinished();
  // What the run's install or uninstall answered: 0 when it did all it had to, or none ran.
  virtual int getDriverResult();
  virtual int getVariable(const char* name, char* out, int outSize);
  virtual int setVariable(const char* name, const char* value);
  virtual int helpPressed(WizardUi* wizard);
  virtual int backPressed(WizardUi* wizard);
  virtual int nextPressed(WizardUi* wizard);
  virtual int cancelPressed(WizardUi* wizard);
  virtual int showPage(int index, WizardUi* wizard);
};
