// What the run command tells the desktop, and the icon windows carry.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/QMSLaunchArguments.h"
#include "platform/app/Document.h"
#include "platform/app/Window.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/TestFolders.h"

namespace {
namespace fs = std::filesystem;

// Runs the command through the shell and returns what it printed without its closing newlines, so
// "inode/directory\n" compares equal to "inode/directory". If the pipe cannot be opened the result
// is empty. The command's exit status is dropped here, so a caller that needs it adds `echo $?` to
// the command.
std::string output(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    // fgets stops at a newline or after 511 characters; a longer line comes in pieces, which the
    // append joins again.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// `command -v` ends with 0 just when the shell finds the tool. The tests use this to leave out the
// checks that need a desktop tool the machine may not have.
bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }

TEST(DesktopEntryTest, TheRunCommandRegistersTheEntryTheSchemeTheProjectTypeAndTheIconForTheUser) {
  const std::string root = testsupport::makeTempFolder("desktop");
  // Assignments in front of a command hold for that command alone, so the registration writes
  // below the temporary folder and not into the user's own data. The space at the end is needed,
  // as the command is appended directly.
  const std::string env = "HOME=" + root + " XDG_DATA_HOME=" + root + "/data XDG_CONFIG_HOME=" + root + "/config ";
  ASSERT_EQ(std::system((env + "bash " TOLVANE_SOURCE_DIR "/scripts/register-desktop.sh " TOLVANE_BINARY).c_str()), 0);

  const std::string entry = root + "/data/applications/tolvane.desktop";
  const std::string text = testsupport::readTextFile(entry);
  // The entry has to name the binary by its resolved path, with symbolic links followed, and in
  // quotes so that a space in the path does not split it.
  EXPECT_NE(text.find("Exec=\"" + fs::canonical(TOLVANE_BINARY).string() + "\" %U"), std::string::npos) << text;
  EXPECT_NE(text.find("x-scheme-handler/tolvane"), std::string::npos);
  EXPECT_TRUE(fs::exists(root + "/data/mime/packages/tolvane.xml"));
  EXPECT_TRUE(fs::exists(root + "/data/icons/hicolor/scalable/apps/tolvane.svg"));
  if (have("desktop-file-validate")) {
    // A silent validator that succeeds leaves just the echoed "0". A warning would be printed
    // before it, as in "warning\n0", and fail the comparison even with exit status 0.
    EXPECT_EQ(output("desktop-file-validate " + entry + " 2>&1; echo $?"), "0");
    EXPECT_EQ(output("desktop-file-validate " TOLVANE_SOURCE_DIR "/resources/tolvane.desktop 2>&1; echo $?"), "0");
  }
  if (have("update-desktop-database")) {
    // This cache is the work of update-desktop-database, so it is looked for only where that tool
    // exists.
    EXPECT_NE(testsupport::readTextFile(root + "/data/applications/mimeinfo.cache").find("x-scheme-handler/tolvane=tolvane.desktop"),
              std::string::npos);
  }
  if (have("xdg-mime")) {
    // X-Generic keeps xdg-mime on its own generic lookup instead of a desktop's tool.
    EXPECT_EQ(output(env + "XDG_CURRENT_DESKTOP=X-Generic xdg-mime query default x-scheme-handler/tolvane"), "tolvane.desktop");
  }
  if (have("update-mime-database")) {
    // Lines in globs2 read weight:type:pattern. The search begins at the type, so the weight may
    // be any number.
    EXPECT_NE(testsupport::readTextFile(root + "/data/mime/globs2").find("application/x-tolvane-project:ProjectInfo.plist"),
              std::string::npos);
  }
}

// A session bus of the test's own, on a socket in `folder`; stopped by its id.
class SessionBus {
 public:
  // The address is set before the fork, so the child that listens on it and the parent that hands
  // it out hold the same text. The constructor returns once the socket exists, or after ten
  // seconds without it.
  explicit SessionBus(const std::string& folder) : address_("unix:path=" + folder + "/bus") {
    pid_ = fork();
    if (pid_ == 0) {
      // With --nofork the daemon keeps the process id that fork returned, which is the one the
      // destructor signals and waits for.
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", ("--address=" + address_).c_str(), nullptr);
      // Reached only when the exec failed. _exit skips the exit handlers and the buffered output
      // that the child copied from the test process.
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(folder + "/bus") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~SessionBus() {
    // After a failed fork the id is -1, and kill(-1, ...) would signal every process this user may
    // signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  pid_t pid_ = -1;
};

// Polls because an opener can return before the program it started has written anything. A file
// that does not appear within the limit gives an empty string.
std::string waitForText(const std::string& path, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the line being written
  return fs::exists(path) ? testsupport::readTextFile(path) : std::string();
}

TEST(DesktopEntryTest, TheDesktopOpensAProjectByItsProjectFileAndLeavesFoldersToTheFileManager) {
  const std::string root = testsupport::makeTempFolder("desktop-open");
  // The application is played by a script that writes down what it was given.
  const std::string opened = root + "/opened.txt";
  const std::string stub = root + "/tolvane-stub";
  // Each argument gets a line of its own, so the space in "My Song.tolvane" must survive the whole
  // way, and a second argument would show as an extra line.
  testsupport::writeTextFile(stub, "#!/bin/sh\nprintf '%s\\n' \"$@\" >>" + opened + "\n");
  fs::permissions(stub, fs::perms::owner_all);
  const std::string project = root + "/Music/My Song.tolvane";
  const std::string plist = project + "/ProjectInfo.plist";
  testsupport::writeTextFile(plist, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict/></plist>\n");
  fs::create_directories(root + "/Music/Plain");

  // The bus has to live as long as the commands below, which reach it through
  // DBUS_SESSION_BUS_ADDRESS.
  SessionBus bus(root);
  // A GNOME session's tools: xdg-open and xdg-mime hand over to gio there.
  const std::string env = "env HOME=" + root + " XDG_DATA_HOME=" + root + "/data XDG_CONFIG_HOME=" + root +
                          "/config XDG_DATA_DIRS=/usr/local/share:/usr/share DBUS_SESSION_BUS_ADDRESS=" +
                          bus.address() + " XDG_CURRENT_DESKTOP=GNOME GIO_USE_VFS=local ";
  ASSERT_EQ(std::system((env + "bash " TOLVANE_SOURCE_DIR "/scripts/register-desktop.sh " + stub).c_str()), 0);
  // The entry never claims folders.
  EXPECT_EQ(testsupport::readTextFile(root + "/data/applications/tolvane.desktop").find("inode/directory"),
            std::string::npos);

  // Keeps spaces together in the shell; it works for paths that contain no single quote.
  auto quoted = [](const std::string& path) { return "'" + path + "'"; };
  struct Typed {
    std::string path;
    std::string type;
  } types[] = {
      {plist, "application/x-tolvane-project"},
      {project, "inode/directory"},
      {root + "/Music/Plain", "inode/directory"},
  };
  for (const auto& t : types) {
    EXPECT_EQ(output(env + "xdg-mime query filetype " + quoted(t.path)), t.type) << t.path;
    EXPECT_NE(output(env + "gio info -a standard::content-type " + quoted(t.path)).find("standard::content-type: " + t.type),
              std::string::npos)
        << t.path;
  }
  EXPECT_NE(output(env + "xdg-mime query default inode/directory"), "tolvane.desktop");

  // Opened as a double click does, by gio and by xdg-open: the entry gets the
  // file (GLib gives a local file's path for %U, others its URL).
  const std::string url = "file://" + root + "/Music/My%20Song.tolvane/ProjectInfo.plist";
  for (const std::string opener : {"gio open ", "xdg-open "}) {
    // The stub appends and waitForText returns as soon as the file exists, so the first opener's
    // line would otherwise pass for the second one's.
    fs::remove(opened);
    EXPECT_EQ(std::system((env + opener + quoted(plist) + " >/dev/null 2>&1").c_str()), 0) << opener;
    const std::string given = waitForText(opened, std::chrono::seconds(10));
    EXPECT_TRUE(given == plist + "\n" || given == url + "\n") << opener << given;
    // That argument is the project's file, which stands for the project.
    const std::string argument = given.substr(0, given.find('\n'));
    const char* argv[] = {"tolvane", argument.c_str()};
    const auto parsed = QMSLaunchArguments::parse(2, argv);
    ASSERT_EQ(parsed.documents.size(), 1u) << opener;
    // Whether the argument came as a path or as a URL, the package found must be the .tolvane
    // folder around ProjectInfo.plist.
    EXPECT_EQ(testsupport::shell().documents().packageForPath(parsed.documents[0]), project) << opener;
  }
}

TEST(DesktopEntryTest, TolvaneOpensAProjectGivenItsProjectFile) {
  auto& s = testsupport::shell();
  const std::string project = testsupport::makeTempFolder("by-file") + "/Live.tolvane";
  app::Document* made = s.documents().newDocument();
  app::Error error;
  ASSERT_TRUE(made->saveToPath(project, &error)) << error.message;
  // Closed before the reopening, so that what is checked below was read from the disk.
  s.documents().closeDocument(made);

  app::Document* opened = s.documents().openDocument(project + "/ProjectInfo.plist", &error);
  ASSERT_NE(opened, nullptr) << error.title << " " << error.message;
  // The document takes the package folder as its path, not the file it was opened by, and its name
  // loses the extension.
  EXPECT_EQ(opened->filePath(), std::optional<std::string>(project));
  EXPECT_EQ(opened->displayName(), "Live");
  s.documents().closeDocument(opened);
}

TEST(DesktopEntryTest, DocumentWindowsCarryTheApplicationIcon) {
  auto& s = testsupport::shell();
  ASSERT_FALSE(QApplication::windowIcon().isNull());
  // An icon can be non-null and still have no image that loads, so a pixmap is asked for as well.
  EXPECT_FALSE(QApplication::windowIcon().pixmap(64, 64).isNull());
  app::Document* document = s.documents().newDocument();
  EXPECT_FALSE(document->firstWindow()->windowIcon().pixmap(64, 64).isNull());
  s.documents().closeDocument(document);
}

}  // namespace
