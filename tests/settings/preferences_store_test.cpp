#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/async/virtual_event_loop.h"
#include "core/errors.h"
#include "core/log/debug_log.h"
#include "platform/file_preferences_store.h"

namespace quillmere::platform {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct FileStoreTest : ::testing::Test {
  async::VirtualEventLoop loop;
  fs::path folder;
  fs::path file;
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("qm-prefs-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    file = folder / "app" / "preferences.json";
  }
  void TearDown() override { fs::remove_all(folder); }

  std::vector<fs::path> asideFiles() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(file.parent_path())) {
      if (e.path().filename().string().starts_with("preferences.json.damaged-"))
        out.push_back(e.path());
    }
    return out;
  }
};

TEST_F(FileStoreTest, ValuesSurviveAReopen) {
  {
    auto store = FilePreferencesStore::open(file);
    EXPECT_FALSE(store->containsKey("themeMode"));
    EXPECT_FALSE(store->setInt("themeMode", 2).hasError());
    EXPECT_FALSE(store->setBool("killSwitch", true).hasError());
    EXPECT_FALSE(store->setString("guest_vpn_installation_id", "ab").hasError());
    EXPECT_FALSE(store->setStringList("favouriteServers_guest", {"7", "3"}).hasError());
    EXPECT_FALSE(store->setBool("isDarkMode", false).hasError());
    EXPECT_FALSE(store->remove("isDarkMode").hasError());
    EXPECT_FALSE(store->remove("neverThere").hasError());
  }
  auto store = FilePreferencesStore::open(file);
  EXPECT_EQ(store->getInt("themeMode"), 2);
  EXPECT_EQ(store->getBool("killSwitch"), true);
  EXPECT_EQ(store->getString("guest_vpn_installation_id"), "ab");
  EXPECT_EQ(store->getStringList("favouriteServers_guest"), (std::vector<std::string>{"7", "3"}));
  EXPECT_FALSE(store->containsKey("isDarkMode"));
  EXPECT_THROW(store->getBool("themeMode"), FormatError);
  EXPECT_THROW(store->getInt("killSwitch"), FormatError);
  EXPECT_THROW(store->getStringList("guest_vpn_installation_id"), FormatError);
  // No temporary file is left behind.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path()))
    ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(FileStoreTest, DamagedFilesAreMovedAsideNotLost) {
  for (const std::string damaged : {"{\"themeMode\": 2,", "[1, 2]", "\xff\xfe"}) {
    SCOPED_TRACE(damaged);
    fs::remove_all(folder);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << damaged;
    log::CapturingSink lines;
    auto store = FilePreferencesStore::open(file);
    EXPECT_FALSE(store->containsKey("themeMode"));
    EXPECT_TRUE(lines.contains("[Preferences] Preferences file is damaged; moved aside"));
    const auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(slurp(aside[0]), damaged);
    EXPECT_FALSE(store->setInt("themeMode", 1).hasError());
    EXPECT_EQ(FilePreferencesStore::open(file)->getInt("themeMode"), 1);
  }
}

TEST_F(FileStoreTest, AFailedWriteReachesTheCallerAndChangesNothing) {
  auto store = FilePreferencesStore::open(file);
  ASSERT_FALSE(store->setBool("killSwitch", false).hasError());
  const std::string before = slurp(file);
  // A folder where the temporary file would go makes the write fail.
  fs::create_directories(file.string() + ".tmp-" + std::to_string(::getpid()));
  log::CapturingSink lines;
  auto failed = store->setBool("killSwitch", true);
  EXPECT_TRUE(failed.hasError());
  EXPECT_EQ(store->getBool("killSwitch"), false);
  EXPECT_EQ(slurp(file), before);
  EXPECT_TRUE(lines.contains("[Preferences] Preferences could not be stored"));

  // A parent that is a file: the store opens empty and every write fails.
  fs::create_directories(folder);
  std::ofstream(folder / "blocker") << "x";
  auto blocked = FilePreferencesStore::open(folder / "blocker" / "preferences.json");
  EXPECT_TRUE(blocked->setString("k", "v").hasError());
  EXPECT_FALSE(blocked->containsKey("k"));
}

}  // namespace
}  // namespace quillmere::platform
