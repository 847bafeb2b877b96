// What the run command tells the desktop, and the icon windows carry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/app/Document.h"
#include "platform/app/Window.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/TestFolders.h"

namespace {
namespace fs = std::filesystem;

std::string output(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }

TEST(DesktopEntryTest, TheRunCommandRegistersTheEntryTheSchemeTheProjectTypeAndTheIconForTheUser) {
  const std::string root = testsupport::makeTempFolder("desktop");
  const std::string env = "HOME=" + root + " XDG_DATA_HOME=" + root + "/data XDG_CONFIG_HOME=" + root + "/config ";
  ASSERT_EQ(std::system((env + "bash " TOLVANE_SOURCE_DIR "/scripts/register-desktop.sh " TOLVANE_BINARY).c_str()), 0);

  const std::string entry = root + "/data/applications/tolvane.desktop";
  const std::string text = testsupport::readTextFile(entry);
  EXPECT_NE(text.find("Exec=\"" + fs::canonical(TOLVANE_BINARY).string() + "\" %U"), std::string::npos) << text;
  EXPECT_NE(text.find("x-scheme-handler/tolvane"), std::string::npos);
  EXPECT_TRUE(fs::exists(root + "/data/mime/packages/tolvane.xml"));
  EXPECT_TRUE(fs::exists(root + "/data/icons/hicolor/scalable/apps/tolvane.svg"));
  if (have("desktop-file-validate")) {
    EXPECT_EQ(output("desktop-file-validate " + entry + " 2>&1; echo $?"), "0");
    EXPECT_EQ(output("desktop-file-validate " TOLVANE_SOURCE_DIR "/resources/tolvane.desktop 2>&1; echo $?"), "0");
  }
  if (have("update-desktop-database")) {
    EXPECT_NE(testsupport::readTextFile(root + "/data/applications/mimeinfo.cache").find("x-scheme-handler/tolvane=tolvane.desktop"),
              std::string::npos);
  }
  if (have("xdg-mime")) {
    EXPECT_EQ(output(env + "XDG_CURRENT_DESKTOP=X-Generic xdg-mime query default x-scheme-handler/tolvane"), "tolvane.desktop");
  }
  if (have("update-mime-database")) {
    EXPECT_NE(testsupport::readTextFile(root + "/data/mime/globs2").find("application/x-tolvane-project:*.tolvane"),
              std::string::npos);
  }
}

TEST(DesktopEntryTest, DocumentWindowsCarryTheApplicationIcon) {
  auto& s = testsupport::shell();
  ASSERT_FALSE(QApplication::windowIcon().isNull());
  EXPECT_FALSE(QApplication::windowIcon().pixmap(64, 64).isNull());
  app::Document* document = s.documents().newDocument();
  EXPECT_FALSE(document->firstWindow()->windowIcon().pixmap(64, 64).isNull());
  s.documents().closeDocument(document);
}

}  // namespace
