#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/fake_site.h"
#include "core/error_report.h"
#include "core/log.h"
#include "core/main_hooks.h"
#include "core/program_state.h"
#include "core/result_slots.h"
#include "dialog_test_util.h"
#include "platform/messages.h"
#include "retrieval/http_engine.h"
#include "windows/dialogs/debug_line_queue.h"
#include "windows/dialogs/debug_window.h"
#include "windows/dialogs/dialog_messages.h"
#include "windows/dialogs/dialogs_install.h"

namespace {
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Drains until the window took every line written so far.
void DrainAll(TfrmDebug& w) {
  while (w.Queue().Waiting() > 0) w.DrainQueue(50);
}
}  // namespace

TEST(DebugLineQueue, KeepsOrderAndDropsBeyondItsBound) {
  DebugLineQueue q(3);
  for (const char* s : {"a", "b", "c", "d"}) q.Push(s);
  EXPECT_EQ(q.Received(), 4u);
  EXPECT_EQ(q.Dropped(), 1u);
  EXPECT_EQ(q.Take(2), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(q.Push("e"));
  EXPECT_EQ(q.Take(10), (std::vector<std::string>{"c", "e"}));
  EXPECT_EQ(q.Waiting(), 0u);
}

TEST(DebugWindow, ThreadLinesReachTheWindowAndNothingAfterItCloses) {
  QWidget main;
  InstallDialogs(&main);
  ASSERT_TRUE(MainHooks.CreateDebugWindow);
  MainHooks.ShowDebugWindow();  // F2 without a window does nothing
  EXPECT_FALSE(frmDebug);
  MainHooks.CreateDebugWindow();
  ASSERT_TRUE(frmDebug);
  EXPECT_TRUE(DebugOn);
  QPointer<TfrmDebug> w = frmDebug;

  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < 500; ++i) WriteDebugLog("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  for (auto& th : writers) th.join();
  DrainAll(*w);
  EXPECT_EQ(w->LinesShown(), 2000u);
  const std::string text = w->ListBox1->toPlainText().toStdString();
  // Each thread's lines in its own order.
  EXPECT_LT(text.find("thread 2 line 10\n"), text.find("thread 2 line 11\n"));
  EXPECT_NE(w->Label1->text().toStdString().find("Lines: 2000"), std::string::npos);

  // Over 3000 lines the box starts again.
  for (int i = 0; i < 1500; ++i) WriteDebugLog("more " + std::to_string(i));
  DrainAll(*w);
  EXPECT_LE(w->ListBox1->blockCount(), TfrmDebug::MaxTraceLines);
  EXPECT_NE(w->ListBox1->toPlainText().toStdString().find("more 1499"), std::string::npos);

  w->resize(900, 600);
  EXPECT_EQ(w->TLB->geometry().right(), 899);
  EXPECT_EQ(w->ListBox1->geometry().right() + 2, w->TLB->x());
  EXPECT_EQ(w->Label1->y(), w->TLB->geometry().bottom() + 2);
  EXPECT_TRUE(SaveScreenshot(w, "dialogs_debug"));

  // A writer keeps going while the window closes and is freed.
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop) WriteDebugLog("while closing");
  });
  WaitAndPump(5);
  w->close();
  WaitAndPump(10);
  stop = true;
  writer.join();
  EXPECT_FALSE(w);  // freed on close
  EXPECT_FALSE(frmDebug);
  EXPECT_FALSE(DebugOn);
  WriteDebugLog("after close");  // reaches no window
  MainHooks = {};
}

TEST(DebugWindow, ButtonsSaveToggleAndReportAFailedSave) {
  auto* w = new TfrmDebug;
  w->show();
  std::vector<std::string> notices;
  DialogMessage = [&](QWidget*, const std::string& text, const std::string& caption) {
    notices.push_back(caption + ": " + text);
  };
  // Saving an empty trace writes an empty file.
  w->Button1Click();
  EXPECT_TRUE(std::filesystem::exists(ProgDir + "debug.log"));
  EXPECT_EQ(ReadFile(ProgDir + "debug.log"), "");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "Log Saved: Log is saved to file " + ProgDir + "debug.log");

  WriteDebugLog("first");
  WriteDebugLog("second");
  DrainAll(*w);
  w->Button1Click();
  EXPECT_EQ(ReadFile(ProgDir + "debug.log"), "first\nsecond\n");

  // A save that fails is reported, not announced as saved.
  std::filesystem::remove(ProgDir + "debug.log");
  std::filesystem::create_directory(ProgDir + "debug.log");
  std::vector<std::string> errors;
  SetErrorReportHandler([&](const std::string& message, const std::string&) { errors.push_back(message); });
  w->Button1Click();
  SetErrorReportHandler(nullptr);
  std::filesystem::remove_all(ProgDir + "debug.log");
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(notices.size(), 2u);

  EXPECT_EQ(w->SpeedButton1->text().toStdString(), "Stop Scroll");
  w->SpeedButton1Click();
  EXPECT_TRUE(DebugScrollStopped);
  EXPECT_EQ(w->SpeedButton1->text().toStdString(), "Allow Scroll");
  for (int i = 0; i < 200; ++i) WriteDebugLog("scroll " + std::to_string(i));
  w->ListBox1->verticalScrollBar()->setValue(0);
  WriteDebugLog("one more");
  DrainAll(*w);
  EXPECT_EQ(w->ListBox1->verticalScrollBar()->value(), 0);  // held still
  w->SpeedButton1Click();
  EXPECT_FALSE(DebugScrollStopped);
  EXPECT_EQ(w->SpeedButton1->text().toStdString(), "Stop Scroll");

  std::filesystem::remove(ProgDir + "d.log");
  w->CheckBox1->click();
  EXPECT_TRUE(DebugToFile);
  WriteDebugLog("to file");
  EXPECT_NE(ReadFile(ProgDir + "d.log").find("to file\r\n"), std::string::npos);
  w->CheckBox1->click();
  EXPECT_FALSE(DebugToFile);
  DialogMessage = nullptr;
  w->close();
  WaitAndPump(10);
}

TEST(DebugWindow, RequestListShowsNoCredentials) {
  EXPECT_EQ(HttpAddressForDisplay("https://user:secret@example.invalid:8443/path/x?pwd=~1234&a=1#top"),
            "https://example.invalid:8443/path/x");
  EXPECT_EQ(HttpAddressForDisplay("http://host?q=1"), "http://host");

  FakeSite site("dialogs");
  ASSERT_TRUE(site.Running());
  const int slot = AllocHRes('T');
  std::string name;
  int requestSlot = 0;
  GetHttp(nullptr, 0, -1, slot, "GET", site.Host(), "/lookup?s=slow&pass=%23%23CRYPTPWD%23%23x", "", "", "me", "secret",
          80, false, false, false, 60, requestSlot, "***", false, false, 0, name);
  auto* w = new TfrmDebug;
  w->show();
  w->RefreshRequestList();
  ASSERT_EQ(w->TLB->count(), 1);
  const std::string line = w->TLB->item(0)->text().toStdString();
  EXPECT_EQ(line, name + " GET http://" + site.Host() + "/lookup");
  WriteDebugLog("Lookup started");
  DrainAll(*w);
  EXPECT_TRUE(SaveScreenshot(w, "dialogs_debug_requests"));
  CollectHttp(name, -1);
  FreeHRes(slot);
  w->RefreshRequestList();
  EXPECT_EQ(w->TLB->count(), 0);
  w->close();
  WaitAndPump(10);
}

TEST(DebugWindow, DebugSwitchOpensItInFrontTracesRequestsAndQuitClosesIt) {
  EXPECT_FALSE(HasDebugSwitch({"vantora", "LOG"}));
  EXPECT_TRUE(HasDebugSwitch({"vantora", "debug"}));
  EXPECT_FALSE(HasDebugSwitch({"DEBUG"}));  // the program's own name is no switch
  DebugOn = true;  // as the start-up sets it from the switch
  QWidget main;
  InstallDialogs(&main);
  main.show();  // the program shows its main window after the features are installed
  ASSERT_TRUE(frmDebug);
  QPointer<TfrmDebug> w = frmDebug;
  for (int i = 0; i < 50 && QApplication::activeWindow() != w; ++i) WaitAndPump(10);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(QApplication::activeWindow(), w.data()) << "the debug window opened behind the main window";

  // A request of a refresh leaves its trace: what was asked and how it ended.
  FakeSite site("dialogs");
  ASSERT_TRUE(site.Running());
  const int slot = AllocHRes('T');
  std::string name;
  int requestSlot = 0;
  GetHttp(nullptr, 0, -1, slot, "GET", site.Host(), "/lookup?s=ibm&pass=secret", "", "", "", "", 80, false, false,
          false, 60, requestSlot, "***", false, false, 0, name);
  WaitForSlot(slot, nullptr, 30000);
  CollectHttp(name, -1);
  FreeHRes(slot);
  DrainAll(*w);
  const std::string trace = w->ListBox1->toPlainText().toStdString();
  EXPECT_NE(trace.find(name + " GET http://" + site.Host() + "/lookup"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("secret"), std::string::npos) << trace;
  EXPECT_EQ(w->Label1->text().toStdString().find("Lines: 0"), std::string::npos);

  QuitRequested = true;
  for (int i = 0; i < 100 && w; ++i) WaitAndPump(20);
  QuitRequested = false;
  EXPECT_FALSE(w);
  EXPECT_FALSE(DebugOn);
  MainHooks = {};
}
