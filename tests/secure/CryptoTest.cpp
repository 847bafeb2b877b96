/*
 * Holds the hashing, UUID and Base64 functions to fixed or random inputs, and private files to
 * what the file system shows afterwards.
 */
#include "platform/secure/Crypto.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "platform/secure/PrivateFile.h"
#include "tests/support/TestFolders.h"

namespace {

TEST(CryptoTest, Sha256MatchesTheStandardVectors) {
  EXPECT_EQ(secure::toHex(secure::sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(secure::toHex(secure::sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(CryptoTest, UuidsAreVersionFourLowerCaseAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = secure::makeUuid();
    ASSERT_TRUE(secure::isUuid(id)) << id;
    // In the 8-4-4-4-12 layout the third group starts at index 14 (8+1+4+1) with the version, and
    // the fourth at 19 with the variant, whose top bits 10 allow only 8, 9, a or b.
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
    for (char c : id) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c)));
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
  // Upper case is accepted on input although makeUuid writes lower case; missing hyphens and a
  // non-hex digit are refused.
  EXPECT_TRUE(secure::isUuid("0E6A1B3C-1F2D-4A5B-8C9D-0123456789AB"));
  EXPECT_FALSE(secure::isUuid("0e6a1b3c1f2d4a5b8c9d0123456789ab"));
  EXPECT_FALSE(secure::isUuid("0e6a1b3c-1f2d-4a5b-8c9d-0123456789ag"));
}

TEST(CryptoTest, Base64RoundTripsEveryLength) {
  // Lengths 0 to 19 cover the empty input and each remainder modulo three, so endings with no, one
  // and two padding signs.
  for (std::size_t n = 0; n < 20; ++n) {
    const std::string bytes = secure::randomBytes(n);
    ASSERT_EQ(bytes.size(), n);
    EXPECT_EQ(secure::base64Decode(secure::base64Encode(bytes)), bytes);
  }
  EXPECT_FALSE(secure::base64Decode("abc"));
}

TEST(PrivateFileTest, WriteReplacesALinkNotItsTarget) {
  const std::string folder = testsupport::makeTempFolder("private");
  const std::string target = folder + "/target";
  testsupport::writeTextFile(target, "keep");
  ASSERT_EQ(::symlink(target.c_str(), (folder + "/file").c_str()), 0);
  EXPECT_FALSE(secure::readPrivateFile(folder + "/file"));  // never read through a link
  ASSERT_TRUE(secure::writePrivateFileAtomically(folder + "/file", "new"));
  EXPECT_EQ(testsupport::readTextFile(target), "keep");
  struct stat st {};
  // lstat describes the entry itself, where stat would follow a link and hide that one was still
  // there.
  ASSERT_EQ(::lstat((folder + "/file").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(secure::readPrivateFile(folder + "/file"), "new");
}

}  // namespace
