// quillrank-batch with a pool of proxies on 127.0.0.1: an HTTP proxy and a SOCKS5 proxy that
// work (both with passwords), one that the engine blocks and one that refuses connections.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engines/builtin_profiles.h"
#include "support/engine_pages.h"
#include "support/fixture_server.h"
#include "support/run_program.h"
#include "support/socks5_server.h"

namespace quillrank {
namespace {

using testing::FixtureServer;
using testing::HttpReply;
using testing::HttpRequest;

const std::string kProgram = QUILLRANK_BATCH_PROGRAM;

std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "quillrank-proxies-" + name;
}

// Baidu's classic page with shop.example at the second place.
HttpReply result_page(const HttpRequest&) {
  return HttpReply{.body = testing::engine_result_page(kBaidu, "http://shop.example/", 1)};
}

TEST(BatchProxies, RanksEveryRowOnceThroughTheMembersThatWorkAndNamesThem) {
  FixtureServer http_proxy(result_page);  // answers absolute-form requests, as a proxy does
  FixtureServer origin(result_page);      // what the SOCKS5 proxy connects to
  testing::Socks5Server socks(origin.port(), "sockuser", "s0cks-secret");
  FixtureServer blocking([](const HttpRequest&) { return HttpReply{.status = 403}; });
  const int refused = testing::refused_port();
  const std::string http_member = "http://127.0.0.1:" + std::to_string(http_proxy.port());
  const std::string socks_member = "socks5h://127.0.0.1:" + std::to_string(socks.port());

  const std::string config = temp_path("pool.toml");
  testing::write_file(config,
                      "profiles = 'classic'\ndelay = 0.02\nretries = 0\nblock_pause = 0.05\n"
                      "proxy_failures = 2\nproxies = [\n"
                      "  'http://webuser:h77p-secret@127.0.0.1:" +
                          std::to_string(http_proxy.port()) +
                          "',\n"
                          "  'socks5h://sockuser:s0cks-secret@127.0.0.1:" +
                          std::to_string(socks.port()) +
                          "',\n"
                          "  'http://blockuser:bl0ck-secret@127.0.0.1:" +
                          std::to_string(blocking.port()) +
                          "',\n"
                          "  'http://127.0.0.1:" +
                          std::to_string(refused) + "',\n]\n");
  std::string list;
  for (int row = 0; row < 40; ++row) list += "shop.example|k" + std::to_string(row) + "\n";
  const std::string input = temp_path("pool.txt");
  testing::write_file(input, list);
  const std::string pages = temp_path("pages");
  std::filesystem::remove_all(pages);
  const std::string history = temp_path("pool.sqlite3");
  std::filesystem::remove(history);
  const std::map<std::string, std::string> env{{"XDG_DATA_HOME", temp_path("data")},
                                               {"http_proxy", "http://127.0.0.1:9"}};

  const testing::ProgramRun run =
      testing::run_program(kProgram,
                           {"-e", "baidu", "--details", "--save-pages", pages, "--history", history,
                            "--config", config, input},
                           env);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::set<std::string> members;
  int rows = 0;
  for (std::size_t at = run.out.find('\n') + 1; at < run.out.size();
       at = run.out.find('\n', at) + 1) {
    const std::string line = run.out.substr(at, run.out.find('\n', at) - at);
    ++rows;
    EXPECT_NE(line.find("\t第2名\t"), std::string::npos) << line;
    const std::size_t via = line.find("（经 ");
    ASSERT_NE(via, std::string::npos) << line;
    members.insert(line.substr(via + std::string("（经 ").size(),
                               line.rfind("）") - via - std::string("（经 ").size()));
  }
  EXPECT_EQ(rows, 40);
  EXPECT_EQ(members, (std::set<std::string>{http_member, socks_member}));
  EXPECT_EQ(http_proxy.request_count() + origin.request_count(), 40u) << "each row asked once";
  EXPECT_EQ(blocking.request_count(), 2u) << "blocked, rested, asked again, blocked: out";
  for (const HttpRequest& request : http_proxy.requests()) {
    EXPECT_FALSE(request.header("Proxy-Authorization").empty());
  }
  for (const auto& connect : socks.connects()) EXPECT_EQ(connect.password, "s0cks-secret");

  // No password anywhere the run leaves its traces.
  const std::string index = testing::read_file(pages + "/index.tsv");
  EXPECT_NE(index.find(socks_member), std::string::npos);
  const testing::ProgramRun recorded =
      testing::run_program(QUILLRANK_HISTORY_PROGRAM, {"--full", "--history", history}, env);
  const testing::ProgramRun printed =
      testing::run_program(kProgram, {"--print-config", "--config", config}, env);
  EXPECT_NE(printed.out.find("webuser:****@"), std::string::npos);
  for (const std::string& trace :
       {run.out, run.err, index, recorded.out, recorded.err, printed.out}) {
    for (const char* secret : {"h77p-secret", "s0cks-secret", "bl0ck-secret"}) {
      EXPECT_EQ(trace.find(secret), std::string::npos) << secret << " in " << trace.substr(0, 300);
    }
  }
}

// --check asks every member of the pool and says, per member, what came back.
TEST(BatchProxies, CheckAsksEveryMember) {
  FixtureServer working(result_page);
  FixtureServer blocking([](const HttpRequest&) { return HttpReply{.status = 403}; });
  const std::string config = temp_path("check.toml");
  testing::write_file(config, "profiles = 'classic'\nretries = 0\nproxies = ['" +
                                  working.base_url() + "', 'http://u:pw-secret@127.0.0.1:" +
                                  std::to_string(blocking.port()) + "']\ndirect = false\n");
  const testing::ProgramRun run = testing::run_program(
      kProgram, {"--check", "-e", "baidu", "--check-keyword", "seo", "--config", config},
      {{"XDG_DATA_HOME", temp_path("data")}, {"http_proxy", "http://127.0.0.1:9"}});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.out.find("Baidu via " + working.base_url() + ": result"), std::string::npos)
      << run.out;
  EXPECT_NE(
      run.out.find("Baidu via http://127.0.0.1:" + std::to_string(blocking.port()) + ": blocked"),
      std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("pw-secret"), std::string::npos);
}

}  // namespace
}  // namespace quillrank
