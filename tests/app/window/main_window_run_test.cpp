// Runs started from the window against a fixture server that stands in for the engines
// (every fetch routed to it): the rows and status texts, the ranks as they arrive, the progress
// bar and the start button's caption, a second start during a run, and closing the window
// while workers wait on the network (asked first, recorded as stopped).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <atomic>

#include "engines/builtin_profiles.h"
#include "history/temp_history.h"
#include "keywords/keyword_list.h"
#include "support/engine_pages.h"
#include "support/fixture_server.h"
#include "window_test_support.h"

namespace quillrank::testing {
namespace {

bool is_host(const HttpRequest& request, const EngineProfile& engine) {
  return request.url().rfind("http://" + std::string(engine.host) + "/", 0) == 0;
}

// Baidu ranks a.example 3rd and b.example 8th; Google 12th and 27th. Each page carries one
// site's link, chosen by the keyword in the query ("seo" for a, "web" for b).
HttpReply engine_reply(const HttpRequest& request) {
  const bool for_a = request.url().find("=seo") != std::string::npos;
  const std::string site = for_a ? "http://a.example/" : "http://b.example/";
  if (is_host(request, kBaidu)) return {.body = engine_result_page(kBaidu, site, for_a ? 2 : 7)};
  if (is_host(request, kGoogle)) {
    return {.body = engine_result_page(kGoogle, site, for_a ? 11 : 26, 1, 30)};
  }
  return {.status = 404, .reason = "Not Found"};
}

class WindowRun : public ::testing::Test {
 protected:
  void SetUp() override { window_->show(); }

  void press_start() { QTest::mouseClick(window_->controls().start_button, Qt::LeftButton); }
  QString cell(int row, int column) { return shown_cell(*window_, row, column); }
  std::size_t requests_to(const EngineProfile& engine) {
    std::size_t n = 0;
    for (const HttpRequest& request : server_.requests()) n += is_host(request, engine);
    return n;
  }

  std::atomic<bool> hold_{false};
  FixtureServer server_{[this](const HttpRequest& request) {
    if (hold_) gate_.wait();
    return engine_reply(request);
  }};
  ReplyGate gate_;  // destroyed before the server, so no reply waits on it then
  ScriptedDesktop desktop_;
  std::unique_ptr<MainWindow> window_ = make_window(desktop_, server_.route());
};

// Lines that hold no pair are named in one warning before the run, which goes on with the rest;
// the untouched sample brings no warning.
TEST_F(WindowRun, NamesTheLinesItLeavesOutAndRanksTheRest) {
  hold_ = true;
  window_->set_box_text("siteA\r\na.example|seo\r\n|web\r\n\r\nb.example|");
  press_start();
  ASSERT_EQ(desktop_.warnings.size(), 1u);
  const QString text = desktop_.warnings[0].text;
  EXPECT_TRUE(text.contains(QStringLiteral("以下 3 行"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("第 1 行：siteA"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("第 3 行：|web"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("第 5 行：b.example|"))) << text.toStdString();
  ASSERT_EQ(window_->model().rowCount(), 1);
  EXPECT_EQ(cell(0, 0), QStringLiteral("http://a.example"));

  desktop_.warnings.clear();
  window_->set_box_text(sample_text());
  press_start();
  EXPECT_TRUE(desktop_.warnings.empty());
  EXPECT_EQ(window_->model().rowCount(), 3);
}

TEST_F(WindowRun, FillsTheRowsThenTheRanksOfTheTickedEngines) {
  hold_ = true;
  window_->set_box_text("a.example|seo\r\nhttp://b.example|web");
  press_start();
  // Before any page arrived: the rows as the box lists them, ticked engines querying.
  ASSERT_EQ(window_->model().rowCount(), 2);
  const QString expected[2][6] = {
      {"http://a.example", "seo", "查询中…", "查询中…", "未启动", "未启动"},
      {"http://b.example", "web", "查询中…", "查询中…", "未启动", "未启动"},
  };
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 6; ++column) EXPECT_EQ(cell(row, column), expected[row][column]);
  }
  EXPECT_TRUE(window_->session().engine_running(0));
  EXPECT_TRUE(window_->session().engine_running(1));
  EXPECT_FALSE(window_->session().engine_running(2));
  EXPECT_FALSE(window_->session().engine_running(3));

  // The button says a press now stops this run and starts again; nothing is done yet.
  EXPECT_EQ(window_->controls().start_button->text(), QStringLiteral("停止并重新查询"));
  EXPECT_EQ(window_->controls().progress->text(), QStringLiteral("0/2 行"));

  gate_.open();
  ASSERT_TRUE(wait_until([&] {
    return window_->controls().start_button->text() == QStringLiteral("开始查询--> > >");
  }));
  EXPECT_EQ(window_->controls().progress->value(), 2);
  EXPECT_EQ(window_->controls().progress->maximum(), 2);
  EXPECT_EQ(window_->controls().progress->text(), QStringLiteral("2/2 行"));
  ASSERT_TRUE(wait_until([&] { return cell(1, 3) == QStringLiteral("第27名"); }));
  ASSERT_TRUE(wait_until([&] { return cell(1, 2) == QStringLiteral("第8名"); }));
  EXPECT_EQ(cell(0, 2), QStringLiteral("第3名"));
  EXPECT_EQ(cell(0, 3), QStringLiteral("第12名"));
  EXPECT_EQ(cell(0, 4), QStringLiteral("未启动"));
  EXPECT_EQ(cell(1, 5), QStringLiteral("未启动"));
  EXPECT_EQ(requests_to(kSogou) + requests_to(kSoso), 0u);
}

// An engine asking through a pool says in the title what its members are doing.
TEST_F(WindowRun, TheTitleSaysWhatAPoolsMembersAreDoing) {
  Engines engines = builtin_engines(ProfileSet::classic);
  engines[0].pool = {.proxies = {"http://127.0.0.1:1", "socks5h://u:secret@127.0.0.1:2"},
                     .direct = false};
  window_->set_engines(engines);
  hold_ = true;
  window_->set_box_text("a.example|seo\r\nb.example|web");
  press_start();
  ASSERT_TRUE(wait_until([&] {
    return window_->windowTitle().contains(
        QStringLiteral("Baidu：2 个出口查询中，0 个休息中，0 个已退出"));
  })) << window_->windowTitle().toStdString();
  EXPECT_FALSE(window_->windowTitle().contains(QStringLiteral("Google："))) << "one client";
  EXPECT_FALSE(window_->windowTitle().contains(QStringLiteral("secret")));
  gate_.open();
  ASSERT_TRUE(wait_until([&] { return cell(1, 2) == QStringLiteral("第8名"); }));
}

TEST_F(WindowRun, ReadsTheTicksWhenTheRunStarts) {
  window_->controls().engines[0]->setChecked(false);
  window_->controls().engines[1]->setChecked(false);
  window_->controls().engines[3]->setChecked(true);
  window_->set_box_text("a.example|seo");
  press_start();
  EXPECT_EQ(cell(0, 2), QStringLiteral("未启动"));
  EXPECT_EQ(cell(0, 3), QStringLiteral("未启动"));
  for (int engine = 0; engine < 3; ++engine)
    EXPECT_FALSE(window_->session().engine_running(engine));
  // The fixture knows no Soso: the first page fails, paging ends there, and the cell says the
  // query failed.
  ASSERT_TRUE(wait_until([&] { return cell(0, 5) == QStringLiteral("查询失败"); }));
  EXPECT_EQ(requests_to(kBaidu) + requests_to(kGoogle), 0u);
  EXPECT_EQ(requests_to(kSoso), 1u);
}

TEST_F(WindowRun, ASecondStartDuringARunStopsItAndRebuildsFromTheBox) {
  hold_ = true;
  window_->set_box_text("a.example|seo\r\nb.example|web");
  press_start();
  ASSERT_TRUE(wait_until([&] { return server_.request_count() >= 2; }));

  window_->set_box_text("b.example|web");
  press_start();  // returns once the first run's workers are stopped and joined
  const std::size_t first_run_requests = 2;
  ASSERT_EQ(window_->model().rowCount(), 1);
  EXPECT_EQ(cell(0, 0), QStringLiteral("http://b.example"));
  EXPECT_EQ(cell(0, 2), QStringLiteral("查询中…"));

  gate_.open();
  ASSERT_TRUE(wait_until([&] {
    return cell(0, 2) == QStringLiteral("第8名") && cell(0, 3) == QStringLiteral("第27名");
  }));
  QTest::qWait(50);  // a late notice of the stopped run would land in this time
  EXPECT_EQ(window_->model().rowCount(), 1);
  EXPECT_EQ(window_->results().row_count(), 1);
  // One page for each engine of the stopped run, one for each of the new run's row.
  EXPECT_EQ(server_.request_count(), first_run_requests + 2);
}

TEST_F(WindowRun, ClosingDuringARunEndsAtOnceWithoutWaitingForTheNetwork) {
  hold_ = true;  // no reply comes until the window is gone
  window_->set_box_text("a.example|seo\r\nb.example|web");
  press_start();
  ASSERT_TRUE(wait_until([&] { return server_.request_count() >= 2; }));
  {
    Watchdog watchdog(std::chrono::seconds(30), "closing the window during a run");
    window_->close();
    window_.reset();
  }
  gate_.open();
  EXPECT_EQ(server_.request_count(), 2u);
}

// Esc during a run asks first: "no" keeps the run going, "yes" closes, stops the workers and
// records the run as stopped.
TEST_F(WindowRun, EscDuringARunAsksFirstAndAClosedRunIsRecordedAsStopped) {
  const std::string history = temp_history("close-during-run");
  window_->set_history(history);
  hold_ = true;
  window_->set_box_text("a.example|seo\r\nb.example|web");
  press_start();
  ASSERT_TRUE(wait_until([&] { return server_.request_count() >= 2; }));

  desktop_.ask_answer = false;
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  QTest::keyClick(window_->controls().box, Qt::Key_Escape);
  ASSERT_EQ(desktop_.questions.size(), 1u);
  EXPECT_EQ(desktop_.questions[0].title, QStringLiteral("关闭窗口"));
  EXPECT_TRUE(desktop_.questions[0].text.contains(QStringLiteral("查询正在进行")));
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(window_->session().engine_running(0));

  desktop_.ask_answer = true;
  window_->close();  // the close button asks the same
  EXPECT_EQ(desktop_.questions.size(), 2u);
  EXPECT_FALSE(window_->isVisible());
  for (int engine = 0; engine < 4; ++engine) {
    EXPECT_FALSE(window_->session().engine_running(engine));
  }
  window_->history()->flush();
  const std::vector<RunRow> runs = HistoryStore::open_for_reading(history, 1000).runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].state, RunState::stopped);
  gate_.open();
}

TEST_F(WindowRun, ExpandsSiteEntriesOffTheWindowThreadThenRanksTheExpansionsOwnLines) {
  server_.set_handler([](const HttpRequest& request) {
    if (request.url().find("home.example") != std::string::npos) {
      return HttpReply{.body =
                           "<html><head><meta charset=gb2312><title>seo</title>"
                           "</head></html>"};
    }
    if (request.url().find("lf.example") != std::string::npos) {
      return HttpReply{.body = "<meta charset=gb2312><title>\r\n  Foo-Bar\r\n</title>"};
    }
    return engine_reply(request);
  });
  window_->controls().engines[1]->setChecked(false);
  window_->set_box_text("[home.example]\r\n[lf.example]");
  press_start();
  ASSERT_TRUE(wait_until([&] { return !window_->expanding(); }));
  // A title over several lines stays one line per word, in the box and in the table.
  EXPECT_EQ(window_->box_text(), "home.example|seo\r\nlf.example|    Foo\r\nlf.example|Bar  ");
  ASSERT_EQ(window_->model().rowCount(), 3);
  const QString expected[3][2] = {
      {"http://home.example", "seo"}, {"http://lf.example", "Foo"}, {"http://lf.example", "Bar"}};
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(cell(row, 0), expected[row][0]);
    EXPECT_EQ(cell(row, 1), expected[row][1]);
  }
  ASSERT_TRUE(
      wait_until([&] { return window_->windowTitle().endsWith(QStringLiteral("查询完成")); }));
  EXPECT_EQ(cell(0, 2), QStringLiteral("排在300后"));  // the engines list a.example only
}

// A home page that never answers: the window goes on answering, says what it waits for, keeps
// the box as it is, and a second press stops the expansion.
class StalledExpansion : public WindowRun {
 protected:
  void SetUp() override {
    WindowRun::SetUp();
    server_.set_handler([](const HttpRequest&) {
      return HttpReply{.body = "<title>late</title>",
                       .stall_before_reply = std::chrono::seconds(60)};
    });
    window_->set_box_text("[a.example]\r\n[b.example]|k");
    press_start();
    ASSERT_TRUE(wait_until([&] { return server_.request_count() >= 1; }));
  }
};

TEST_F(StalledExpansion, KeepsTheWindowAnsweringAndTheBoxReadOnly) {
  ASSERT_TRUE(wait_until([&] {
    return window_->windowTitle() ==
           QStringLiteral("Quillrank_V1.1 - 正在展开站点条目：第 1 个，共 2 个");
  }));
  EXPECT_TRUE(window_->expanding());
  EXPECT_EQ(window_->controls().start_button->text(), QStringLiteral("停止展开"));
  EXPECT_TRUE(window_->controls().box->isReadOnly());
  EXPECT_FALSE(window_->controls().import_button->isEnabled());
  EXPECT_FALSE(window_->controls().start_button->isDown()) << "the press has ended";
  // The box takes no typing meanwhile.
  QTest::keyClicks(window_->controls().box, "xyz");
  EXPECT_EQ(window_->box_text(), "[a.example]\r\n[b.example]|k");

  press_start();
  ASSERT_TRUE(wait_until([&] { return !window_->expanding(); }));
  EXPECT_EQ(window_->box_text(), "[a.example]\r\n[b.example]|k");
  EXPECT_FALSE(window_->controls().box->isReadOnly());
  EXPECT_TRUE(window_->controls().import_button->isEnabled());
  EXPECT_EQ(window_->controls().start_button->text(), QStringLiteral("开始查询--> > >"));
  EXPECT_EQ(window_->model().rowCount(), 0);
  EXPECT_EQ(server_.request_count(), 1u) << "the second entry was not fetched";
  for (int engine = 0; engine < 4; ++engine) {
    EXPECT_FALSE(window_->session().engine_running(engine));
  }
}

TEST_F(StalledExpansion, ClosesAtOnce) {
  Watchdog watchdog(std::chrono::seconds(30), "closing the window during an expansion");
  QTest::keyClick(window_.get(), Qt::Key_Escape);
  ASSERT_EQ(desktop_.questions.size(), 1u);
  EXPECT_TRUE(desktop_.questions[0].text.contains(QStringLiteral("正在展开站点条目")));
  EXPECT_FALSE(window_->isVisible());
  const auto start = std::chrono::steady_clock::now();
  window_.reset();  // stops the fetch in flight and joins the expansion
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace quillrank::testing
