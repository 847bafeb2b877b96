// Files that come from outside: hand-made, damaged or not files at all.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>

#include "platform/base/FileManager.h"
#include "platform/base/Folders.h"
#include "platform/base/Plist.h"
#include "platform/base/UserDefaults.h"
#include "tests/support/TestFolders.h"

namespace {

using base::Value;

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a reader may open it as soon as this returns. Binary mode keeps the bytes as given.
void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Puts the body in as it stands, without escaping, so that callers can pass entities, raw control
// bytes or broken markup.
std::string plistOf(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

// Runs `read` on another thread; a read that blocks past the deadline fails
// the test and is released by opening the FIFO's other end.
template <typename Read>
void expectReturnsAtOnce(const std::string& fifo, Read read) {
  // The read needs a thread of its own because opening a FIFO for reading blocks until a writer
  // appears, and a blocked call could not time itself out.
  auto result = std::async(std::launch::async, read);
  const bool returned = result.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!returned) {
    // Opening the write end wakes a reader stuck in open, and closing it gives that reader end of
    // file. Without O_NONBLOCK this open could block in turn when nobody is reading; with it the
    // call fails instead, hence the check of the descriptor.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  EXPECT_TRUE(returned) << "a read of the FIFO blocked";
  // The callable refers to locals of the caller, so it has to be finished before this function
  // returns, even after a failure.
  result.wait();
}

TEST(OutsideFilesTest, AFifoOrAFolderUnderAFileNameIsRefusedAtOnceNamingTheCause) {
  const std::string folder = testsupport::makeTempFolder("outside");
  const std::string fifo = folder + "/ProjectInfo.plist";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  expectReturnsAtOnce(fifo, [&] {
    std::string error;
    EXPECT_FALSE(base::readPlistFile(fifo, &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  });
  // The same FIFO reached through the defaults: construction and lookup must both come back, with
  // the file counting as holding no value.
  expectReturnsAtOnce(fifo, [&] {
    base::UserDefaults defaults(fifo);
    EXPECT_FALSE(defaults.object("anything"));
  });

  // A folder has to be reported as a folder; a message about its size would send the user looking
  // for the wrong cause.
  std::string error;
  EXPECT_FALSE(base::readPlistFile(folder, &error));
  EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
  EXPECT_EQ(error.find("too large"), std::string::npos) << error;

  std::string bytes;
  EXPECT_FALSE(base::readRegularFile(folder + "/none", 10, &bytes, &error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  // The limit is inclusive: eleven bytes are refused with a limit of 10 and read whole with a
  // limit of 11.
  writeBytes(folder + "/eleven", "01234567890");
  EXPECT_FALSE(base::readRegularFile(folder + "/eleven", 10, &bytes, &error));
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
  EXPECT_TRUE(base::readRegularFile(folder + "/eleven", 11, &bytes, &error));
  EXPECT_EQ(bytes, "01234567890");
}

TEST(OutsideFilesTest, AFifoAsTheUserFolderListDoesNotHangTheMusicFolder) {
  const std::string config = base::configFolder();
  ASSERT_TRUE(base::createDirectory(config, true));
  const std::string fifo = config + "/user-dirs.dirs";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const char* saved = getenv("XDG_MUSIC_DIR");
  // Copied before unsetenv, which may invalidate the pointer getenv returned.
  const std::string keep = saved ? saved : "";
  // With the variable set, the lookup might never need the list file, and the FIFO would go
  // untested.
  unsetenv("XDG_MUSIC_DIR");
  // An unreadable list must lead to the default, the Music folder under the home folder.
  expectReturnsAtOnce(fifo, [] { EXPECT_EQ(base::musicFolder(), base::homeFolder() + "/Music"); });
  if (saved) setenv("XDG_MUSIC_DIR", keep.c_str(), 1);
  ::unlink(fifo.c_str());
}

TEST(OutsideFilesTest, CharacterEntitiesDecodeInOnePass) {
  // Two million entities in one text: the library alone spends minutes on it.
  std::string many;
  // Five bytes each, so 10,000,000 bytes of input have to decode to 2,000,000 ampersands.
  for (int i = 0; i < 2'000'000; ++i) many += "&amp;";
  auto value = base::parsePlist(plistOf("<string>" + many + "</string>"));
  ASSERT_TRUE(value);
  EXPECT_EQ(*value->string(), std::string(2'000'000, '&'));

  // The decimal 233 and the hexadecimal E9 are the same character and both give the bytes C3 A9,
  // while 1F3B9 needs four bytes. Among the refused rows, D800 is a surrogate and 110000 lies one
  // past the last Unicode code point, so neither is a character; the row of nines overflows any
  // ordinary integer type.
  struct Row {
    const char* body;
    const char* text;  // null: refused
  } rows[] = {
      {"<string>a&lt;b&gt;c&quot;d&apos;e&amp;f</string>", "a<b>c\"d'e&f"},
      {"<string>&#233;&#xE9;&#x1F3B9; x</string>", "\xC3\xA9\xC3\xA9\xF0\x9F\x8E\xB9 x"},
      {"<string>]]&gt; and ]]&gt;]]&gt;</string>", "]]> and ]]>]]>"},
      {"<string>one <![CDATA[<two>]]> &amp; three</string>", "one <two> & three"},
      {"<dict><key>k&amp;y</key><string>v</string></dict>", nullptr},  // checked below
      {"<string>&unknown;</string>", nullptr},
      {"<string>&amp</string>", nullptr},
      {"<string>&#xD800;</string>", nullptr},
      {"<string>&#x110000;</string>", nullptr},
      {"<string>&#99999999999999999999;</string>", nullptr},
  };
  for (const auto& row : rows) {
    std::string error;
    auto parsed = base::parsePlist(plistOf(row.body), &error);
    // Tested before the text, because the row with a key also has a null text and would otherwise
    // be taken for one that must be refused.
    if (std::string(row.body).find("<key>") != std::string::npos) {
      ASSERT_TRUE(parsed) << error;
      EXPECT_TRUE(parsed->find("k&y"));
    } else if (row.text) {
      ASSERT_TRUE(parsed) << row.body << ": " << error;
      EXPECT_EQ(*parsed->string(), row.text) << row.body;
    } else {
      EXPECT_FALSE(parsed) << row.body;
      EXPECT_NE(error.find("entity"), std::string::npos) << error;
    }
  }
}

TEST(OutsideFilesTest, AByteOrderMarkOpensAndOtherEncodingsSaySo) {
  // The three bytes are the UTF-8 byte order mark, which stands before the XML declaration and
  // must not count as content.
  auto value = base::parsePlist("\xEF\xBB\xBF" + plistOf("<integer>7</integer>"));
  ASSERT_TRUE(value);
  EXPECT_EQ(value->toInt(), 7);

  // Builds little-endian UTF-16 by hand: the mark FF FE, then each ASCII character followed by a
  // zero byte. Those zeros would also trip a check for NUL, so the error must name the encoding
  // and not the zeros.
  std::string utf16 = "\xFF\xFE";
  for (char c : plistOf("<integer>7</integer>")) utf16 += std::string{c, '\0'};
  std::string error;
  EXPECT_FALSE(base::parsePlist(utf16, &error));
  EXPECT_NE(error.find("UTF-16"), std::string::npos) << error;
  EXPECT_EQ(error.find("NUL"), std::string::npos) << error;
}

// What Python's reader makes of the bytes: its repr of the value, or "refused".
std::string readByPython(const std::string& bytes) {
  const std::string path = testsupport::makeTempFolder("python") + "/p.plist";
  writeBytes(path, bytes);
  // ascii() escapes everything outside ASCII, so the output can be compared without depending on
  // the locale.
  const std::string command =
      "/usr/bin/python3 -c 'import plistlib,sys\ntry: print(ascii(plistlib.load(open(sys.argv[1],\"rb\"))))\n"
      "except Exception: print(\"refused\")' " + path;
  // If the pipe cannot be opened the result is an empty string, which equals neither a repr nor
  // "refused", so the comparing test fails.
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pipe) ::pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(OutsideFilesTest, DamagedTextsAreMendedOnReadingAndNeverWrittenAsIllFormedXml) {
  // Raw control characters and bytes that are not UTF-8, as a hand-made or
  // damaged file may hold them, in a text and in a key.
  const std::string damaged = plistOf("<dict><key>na\x01me</key><string>A\x02 B\xFF\xC3 C\xE0\x80\x80 \xC3\xA9</string></dict>");
  auto loaded = base::parsePlist(damaged);
  ASSERT_TRUE(loaded);
  // One replacement character, EF BF BD, stands for each bad byte: one for the control byte 02,
  // two for FF and the C3 that lacks its second byte, three for the overlong E0 80 80. The
  // well-formed C3 A9 at the end stays.
  const std::string mended = "A\xEF\xBF\xBD B\xEF\xBF\xBD\xEF\xBF\xBD C\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xC3\xA9";
  ASSERT_TRUE(loaded->find("na\xEF\xBF\xBDme"));
  EXPECT_EQ(*loaded->find("na\xEF\xBF\xBDme")->string(), mended);

  // Whatever a text holds, what is written is XML another reader accepts.
  const Value written(base::Dict{{"loaded", *loaded},
                                 {"made", "tab\tline\nbell\x07 \xF4\x90\x80\x80 \xED\xA0\x80 <&>"},
                                 {"key\x1F", 1}});
  // F4 90 80 80 would lie beyond the last code point and ED A0 80 encodes a surrogate, so they
  // become four and three replacements, while tab and newline are legal and stay. Python keeps the
  // order of the file, so the expected text also fixes the order of the keys: the one listed last
  // above comes out first.
  EXPECT_EQ(readByPython(base::toXmlPlist(written)),
            "{'key\\ufffd': 1, 'loaded': {'na\\ufffdme': 'A\\ufffd B\\ufffd\\ufffd C\\ufffd\\ufffd\\ufffd \\xe9'}, "
            "'made': 'tab\\tline\\nbell\\ufffd \\ufffd\\ufffd\\ufffd\\ufffd \\ufffd\\ufffd\\ufffd <&>'}");
  // The check can fail: the library alone writes the bell as it stands.
  EXPECT_EQ(readByPython(plistOf("<string>bell\x07</string>")), "refused");
}

}  // namespace
