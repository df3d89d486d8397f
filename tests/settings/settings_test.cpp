#include "settings/settings.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>

#include "settings/settings_toml.h"
#include "support/run_program.h"

namespace quillrank {
namespace {

// The built-in set is chosen first (the command line over the file), then the top level's
// cookies, then the engine tables change fields of it.
TEST(ParseSettings, ChoosesTheProfileSetThenCookiesThenTheEngineTables) {
  struct Case {
    const char* text;
    std::optional<ProfileSet> over;
    ProfileSet set;
    std::array<bool, 4> cookies;  // of the seed's four
    const char* baidu_host;
  };
  const Case cases[] = {
      {"", {}, ProfileSet::current, {true, true, true, true}, "www.baidu.com"},
      {"profiles = 'classic'",
       {},
       ProfileSet::classic,
       {false, false, false, false},
       "www.baidu.com"},
      {"profiles = 'classic'",
       ProfileSet::current,
       ProfileSet::current,
       {true, true, true, true},
       "www.baidu.com"},
      {"cookies = false\n[engine.sogou]\ncookies = true\n[engine.baidu]\nhost = 'b.example'",
       {},
       ProfileSet::current,
       {false, false, true, false},
       "b.example"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_settings(c.text, "q.toml", c.over);
    ASSERT_TRUE(std::holds_alternative<Settings>(parsed)) << std::get<std::string>(parsed);
    const Settings& settings = std::get<Settings>(parsed);
    EXPECT_EQ(settings.profile_set, c.set) << c.text;
    for (std::size_t engine = 0; engine < 4; ++engine) {
      EXPECT_EQ(settings.engines[engine].profile.cookies, c.cookies[engine]) << c.text << engine;
    }
    EXPECT_EQ(settings.engines[0].profile.host, c.baidu_host) << c.text;
    EXPECT_EQ(settings.engines[1].profile.host, builtin_engines(c.set)[1].profile.host) << c.text;
  }
  const std::pair<const char*, const char*> wrong[] = {
      {"profiles = 'today'", "q.toml:1: profiles must be \"current\" or \"classic\""},
      {"cookies = 'yes'", "q.toml:1: cookies must be true or false"},
      {"[engine.baidu]\nhttp_version = '3'", "q.toml:2: http_version must be one of 1.0, 1.1, 2"},
  };
  for (const auto& [text, message] : wrong) {
    const auto parsed = parse_settings(text, "q.toml");
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << text;
    EXPECT_EQ(std::get<std::string>(parsed), message);
  }
}

// The current set asks slowly by default; a key names only what it changes.
TEST(ParseSettings, PacesEachSetByItsOwnDefaultsUnderTheKeysGiven) {
  const auto parsed = parse_settings("delay = 1\n[engine.sogou]\nblock_pause = 0\n", "q.toml");
  ASSERT_TRUE(std::holds_alternative<Settings>(parsed)) << std::get<std::string>(parsed);
  const Engines& engines = std::get<Settings>(parsed).engines;
  EXPECT_EQ(engines[0].pacing.delay_max, 1);
  EXPECT_EQ(engines[0].pacing.block_pause, 300);
  EXPECT_EQ(engines[2].pacing.block_pause, 0);
  EXPECT_EQ(Settings{}.engines[0].pacing.delay_min, 10);
  EXPECT_EQ(Settings{}.engines[0].pacing.delay_max, 15);
  for (const Engine& classic : builtin_engines(ProfileSet::classic)) {
    EXPECT_EQ(classic.pacing.delay_max + classic.pacing.block_pause, 0);
  }
}

TEST(ParseSettings, TopLevelKeysPaceEveryEngineAndEngineTablesOverrideThem) {
  const auto parsed = parse_settings(
      "delay = \"2-5\"\nretries = 3\n\n[engine.google]\ndelay = 0.5\nblock_pause = 60\n"
      "[engine.soso]\nretries = 0\n",
      "q.toml", ProfileSet::classic);
  ASSERT_TRUE(std::holds_alternative<Settings>(parsed)) << std::get<std::string>(parsed);
  const Settings& settings = std::get<Settings>(parsed);
  const EnginePacing& baidu = settings.engines[0].pacing;
  EXPECT_EQ(baidu.delay_min, 2);
  EXPECT_EQ(baidu.delay_max, 5);
  EXPECT_EQ(baidu.retries, 3);
  EXPECT_EQ(baidu.block_pause, 0);
  const EnginePacing& google = settings.engines[1].pacing;
  EXPECT_EQ(google.delay_min, 0.5);
  EXPECT_EQ(google.delay_max, 0.5);
  EXPECT_EQ(google.retries, 3);
  EXPECT_EQ(google.block_pause, 60);
  EXPECT_EQ(settings.engines[3].pacing.retries, 0);
}

TEST(ParseSettings, TheHistoryKeysTurnItOffOrMoveIt) {
  const auto parsed =
      parse_settings("history = false\nhistory_path = \"/data/ranks.sqlite3\"\n", "q.toml");
  ASSERT_TRUE(std::holds_alternative<Settings>(parsed)) << std::get<std::string>(parsed);
  EXPECT_FALSE(std::get<Settings>(parsed).history);
  EXPECT_EQ(std::get<Settings>(parsed).history_path, "/data/ranks.sqlite3");
  const auto defaults = parse_settings("", "q.toml");
  EXPECT_TRUE(std::get<Settings>(defaults).history);
  EXPECT_EQ(std::get<Settings>(defaults).history_path, "");
  // A relative path is the settings file's neighbour, whichever folder a program starts in.
  const auto relative =
      parse_settings("history_path = 'ranks.sqlite3'\n", "/etc/qr/quillrank.toml");
  EXPECT_EQ(std::get<Settings>(relative).history_path, "/etc/qr/ranks.sqlite3");
}

// history_url keeps the history in PostgreSQL instead of history_path's file; the password it
// may carry never shows, in --print-config or in a message.
TEST(ParseSettings, AHistoryUrlTakesThePathsPlaceAndItsPasswordNeverShows) {
  const auto parsed = parse_settings(
      "history_path = '/data/r.sqlite3'\nhistory_url = 'postgresql://team:pa%2Fss@db.lan/ranks'\n"
      "history_read_only = true\n",
      "q.toml");
  ASSERT_TRUE(std::holds_alternative<Settings>(parsed)) << std::get<std::string>(parsed);
  const Settings& settings = std::get<Settings>(parsed);
  EXPECT_EQ(history_location(settings), "postgresql://team:pa%2Fss@db.lan/ranks");
  EXPECT_TRUE(settings.history_read_only);
  const std::string printed = settings_as_toml(settings);
  EXPECT_NE(printed.find("history_url = 'postgresql://team:****@db.lan/ranks'"), std::string::npos)
      << printed;
  EXPECT_EQ(printed.find("pa%2Fss"), std::string::npos);
  EXPECT_EQ(history_location(std::get<Settings>(parse_settings("", "q.toml"))), "");

  const std::pair<std::string_view, std::string_view> shown[] = {
      {"/data/r:x@y.sqlite3", "/data/r:x@y.sqlite3"},
      {"postgresql://team@db.lan/ranks", "postgresql://team@db.lan/ranks"},
      {"postgresql://team:s3/cr@t@db.lan:5433/ranks", "postgresql://team:****@db.lan:5433/ranks"},
      {"postgres://:pw@/ranks?host=/run/pg&password=x&user=a",
       "postgres://:****@/ranks?host=/run/pg&password=****&user=a"},
      {"postgresql:///ranks?password=secret", "postgresql:///ranks?password=****"},
      {"postgresql://db.lan:5432/r?sslmode=require", "postgresql://db.lan:5432/r?sslmode=require"},
  };
  for (const auto& [location, expected] : shown) EXPECT_EQ(shown_location(location), expected);
}

// A table whose key names no engine of the set and that sets a host adds an engine, after the
// set's own and in the file's order (not the key's); the top level paces it as it paces all.
TEST(ParseSettings, ATableWithAHostDefinesANewEngineInTheFilesOrder) {
  const auto parsed = parse_settings(
      "delay = 2\ncookies = false\n"
      "[engine.zeta]\nhost = 'z.example'\nname = 'Zeta'\nlink_prefix = '<a href='\n"
      "[engine.baidu]\nretries = 3\n"
      "[engine.alpha]\nhost = 'a.example'\nretries = 0\nlink_prefix = ' href='\n",
      "q.toml", ProfileSet::classic);
  ASSERT_TRUE(std::holds_alternative<Settings>(parsed)) << std::get<std::string>(parsed);
  const Engines& engines = std::get<Settings>(parsed).engines;
  ASSERT_EQ(engines.size(), 6u);
  EXPECT_EQ(engines[4].key, "zeta");
  EXPECT_EQ(engines[4].profile.name, "Zeta");
  EXPECT_EQ(engines[4].profile.host, "z.example");
  EXPECT_EQ(engines[4].profile.link_prefix, "<a href=");
  EXPECT_EQ(engines[5].key, "alpha");
  EXPECT_EQ(engines[5].profile.name, "alpha") << "named by its key unless it says";
  EXPECT_EQ(engines[5].pacing.retries, 0);
  for (const Engine& engine : engines) {
    EXPECT_EQ(engine.pacing.delay_min, 2) << engine.key;
    EXPECT_FALSE(engine.profile.cookies) << engine.key;
  }
  EXPECT_FALSE(engines[4].ticked || engines[5].ticked) << "asked only when ticked";
  EXPECT_EQ(engines[0].pacing.retries, 3);
  // The current set paces a new engine as slowly as its own.
  const auto current =
      parse_settings("[engine.yandex]\nhost = 'yandex.com'\nlink_prefix = 'h'\n", "q.toml");
  ASSERT_TRUE(std::holds_alternative<Settings>(current));
  EXPECT_EQ(std::get<Settings>(current).engines.back().pacing.delay_min, 5);
  EXPECT_EQ(std::get<Settings>(current).engines.size(), 8u);
}

TEST(ParseSettings, AnEmptyFileGivesTheDefaults) {
  const auto parsed = parse_settings("# nothing\n", "q.toml", ProfileSet::classic);
  ASSERT_TRUE(std::holds_alternative<Settings>(parsed));
  for (const Engine& engine : std::get<Settings>(parsed).engines) {
    EXPECT_EQ(engine.pacing.delay_max, 0);
    EXPECT_EQ(engine.pacing.retries, 1);
    EXPECT_EQ(engine.pacing.block_pause, 0);
  }
}

TEST(ParseSettings, NamesTheFileTheLineAndWhatIsWrong) {
  const std::pair<const char*, const char*> cases[] = {
      {"delay = 1\nretrys = 2\n", "q.toml:2: unknown key 'retrys'"},
      {"retries = \"two\"\n", "q.toml:1: retries must be a whole number"},
      {"retries = 1.5\n", "q.toml:1: retries must be a whole number"},
      {"\n\nretries = 11\n", "q.toml:3: retries must be 0 to 10"},
      {"delay = \"5-2\"\n", "q.toml:1: delay must be 0 to 3600 seconds, MIN <= MAX"},
      {"delay = -1\n", "q.toml:1: delay must be 0 to 3600 seconds, MIN <= MAX"},
      {"delay = true\n", "q.toml:1: delay must be a number or a \"MIN-MAX\" text"},
      {"block_pause = 4000\n", "q.toml:1: block_pause must be 0 to 3600 seconds"},
      {"block_pause = nan\n", "q.toml:1: block_pause must be a number of seconds"},
      {"delay = inf\n", "q.toml:1: delay must be a number or a \"MIN-MAX\" text"},
      {"[engine.bing]\nretries = 1\n",
       "q.toml:1: unknown engine 'bing' (use baidu, google, sogou, soso, baidu_mobile, so360, "
       "bing_cn, or set host to define a new engine)"},
      {"[engine.Bing]\nhost = 'x.example'\n",
       "q.toml:1: engine key 'Bing' must be 1 to 32 of a-z, 0-9 and _, starting with a letter"},
      {"[engine.bing]\nhost = 3\n", "q.toml:2: host must be a text"},
      {"\n[engine.bing]\nhost = 'bing.com'\n",
       "q.toml:2: engine.bing defines a new engine: set its link_prefix too"},
      {"[engine]\nbaidu = 3\n", "q.toml:2: engine.baidu must be a table"},
      {"[engine.baidu]\nengine = 1\n", "q.toml:2: unknown key 'engine'"},
      {"history = 1\n", "q.toml:1: history must be true or false"},
      {"\nhistory_path = \"\"\n", "q.toml:2: history_path must be a file name text"},
      {"history_path = 3\n", "q.toml:1: history_path must be a file name text"},
      {"[engine.soso]\nhistory = false\n", "q.toml:2: unknown key 'history'"},
      {"history_url = 'mysql://db/r'\n", "q.toml:1: history_url must be a postgresql:// URL text"},
      {"history_read_only = 'yes'\n", "q.toml:1: history_read_only must be true or false"},
  };
  for (const auto& [text, expected] : cases) {
    const auto parsed = parse_settings(text, "q.toml");
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << text;
    EXPECT_EQ(std::get<std::string>(parsed), expected);
  }
  const auto broken = parse_settings("a = 1\nb = [\n", "q.toml");
  ASSERT_TRUE(std::holds_alternative<std::string>(broken));
  EXPECT_TRUE(std::get<std::string>(broken).starts_with("q.toml:"))
      << std::get<std::string>(broken);
}

// The reader recurses on dotted keys: files too deep or too large are refused before it runs,
// and keys and strings that only look deep are not.
TEST(ParseSettings, RefusesFilesTooDeepOrTooLargeBeforeParsing) {
  const auto chain = [](int parts, std::string_view join) {
    std::string key = "a";
    for (int i = 1; i < parts; ++i) key += std::string(join) + "a";
    return key;
  };
  const auto repeat = [](std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
  };
  const std::string deep = "nested too deep (at most 64 dotted key parts and 32 brackets";
  const std::pair<std::string, std::string> refused[] = {
      {chain(40000, ".") + " = 1\n", "q.toml:1: " + deep},
      {"\n[" + chain(65, " . ") + "]\n", "q.toml:2: " + deep},
      {"x = 1\n" + chain(65, ".\"a\".") + " = 1\n", "q.toml:2: " + deep},
      {"x = " + std::string(33, '[') + std::string(33, ']') + "\n", "q.toml:1: " + deep},
      {"x = " + repeat("{a=", 33) + "1" + std::string(33, '}') + "\n", "q.toml:1: " + deep},
      {std::string((1 << 20) + 1, '#'),
       "q.toml:0: larger than 1 MiB; no settings file is that long"},
  };
  for (const auto& [text, expected] : refused) {
    const auto parsed = parse_settings(text, "q.toml");
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << text.substr(0, 60);
    EXPECT_TRUE(std::get<std::string>(parsed).starts_with(expected))
        << std::get<std::string>(parsed);
  }
  // Dots inside strings and comments, and separate short chains, are no depth.
  const std::string fine = "history_path = \"" + chain(200, ".") + "\"  # " + chain(100, ".") +
                           "\n" + "delay = \"1.5-2.5\"\n[engine.baidu]\nretries = 2\n";
  EXPECT_TRUE(std::holds_alternative<Settings>(parse_settings(fine, "q.toml")));
}

TEST(ReadSettingsFile, AMissingFileIsTheDefaultsAFolderAnError) {
  const std::string folder = ::testing::TempDir() + "quillrank-settings";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(std::holds_alternative<Settings>(read_settings_file(folder + "/absent.toml")));
  const auto unreadable = read_settings_file(folder);
  ASSERT_TRUE(std::holds_alternative<std::string>(unreadable));
  EXPECT_EQ(std::get<std::string>(unreadable), folder + ":0: cannot be read");
  testing::write_file(folder + "/q.toml", "retries = 4\n");
  const auto read = read_settings_file(folder + "/q.toml");
  ASSERT_TRUE(std::holds_alternative<Settings>(read));
  EXPECT_EQ(std::get<Settings>(read).engines[2].pacing.retries, 4);
  // An endless file is refused at the size cap, not read to its end.
  const auto endless = read_settings_file("/dev/zero");
  ASSERT_TRUE(std::holds_alternative<std::string>(endless));
  EXPECT_EQ(std::get<std::string>(endless),
            "/dev/zero:0: larger than 1 MiB; no settings file is that long");
}

TEST(ParseDelay, ReadsOneNumberOrARange) {
  EXPECT_EQ(parse_delay("3"), (std::pair<double, double>{3, 3}));
  EXPECT_EQ(parse_delay("2-5"), (std::pair<double, double>{2, 5}));
  EXPECT_EQ(parse_delay("0.5-1.25"), (std::pair<double, double>{0.5, 1.25}));
  for (const char* bad : {"", "-", "5-2", "a", "2-", "-3", "1-4000", "1 - 2", "nan", "1-nan"}) {
    EXPECT_EQ(parse_delay(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace quillrank
