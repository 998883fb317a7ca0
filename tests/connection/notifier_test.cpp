// The disconnect alert's adapters: what they start, with which arguments.
#include <gtest/gtest.h>

#include "core/async/virtual_event_loop.h"
#include "core/log/debug_log.h"
#include "platform/fake_process_runner.h"
#include "platform/notifier.h"

namespace quillmere::platform {
namespace {

// Checks the notifiers by the process calls they make, which FakeProcessRunner records, and not by
// anything shown on a screen. The PowerShell adapter writes the texts into a script, so it has to
// change double quotes in them, while the notify-send adapter passes the texts unchanged as
// separate arguments. Both start their program detached, and a program that cannot start leaves
// just a log line.
TEST(NotifierTest, BalloonRunsPowerShellDirectlyWithTheScript) {
  async::VirtualEventLoop loop;
  auto processes = std::make_shared<FakeProcessRunner>();
  PowerShellBalloonNotifier notifier(processes);
  notifier.notify("QuillmereVPN", "Your VPN tunnel has disconnected");
  ASSERT_EQ(processes->calls().size(), 1u);
  const FakeProcessRunner::Call& call = processes->calls()[0];
  EXPECT_EQ(call.program, "powershell");
  EXPECT_TRUE(call.detached) << "started, not waited for";
  ASSERT_EQ(call.arguments.size(), 5u);
  EXPECT_EQ(call.arguments[0], "-NonInteractive");
  EXPECT_EQ(call.arguments[1], "-WindowStyle");
  EXPECT_EQ(call.arguments[2], "Hidden");
  EXPECT_EQ(call.arguments[3], "-Command");
  // The whole script is one argument. It sleeps 7 s after asking for a 6000 ms balloon, so the
  // icon is not disposed of while the balloon shows; waiting for it would hold up the caller.
  EXPECT_EQ(call.arguments[4],
            "Add-Type -AssemblyName System.Windows.Forms; $n = New-Object "
            "System.Windows.Forms.NotifyIcon; $n.Icon = [System.Drawing.SystemIcons]::Shield; "
            "$n.BalloonTipIcon = [System.Windows.Forms.ToolTipIcon]::Warning; $n.BalloonTipTitle "
            "= \"QuillmereVPN\"; $n.BalloonTipText = \"Your VPN tunnel has disconnected\"; "
            "$n.Visible = $true; $n.ShowBalloonTip(6000); Start-Sleep 7; $n.Dispose()");
}

TEST(NotifierTest, DoubleQuotesCannotEndTheScriptsTexts) {
  // In a double-quoted PowerShell string a bare double quote ends the text, and the rest would run
  // as commands. Each one becomes a single quote, so the second text stays a text.
  const std::string script = balloonScript("Say \"hi\"", "\"; Remove-Item C:\\ -Recurse; \"");
  EXPECT_NE(script.find("BalloonTipTitle = \"Say 'hi'\";"), std::string::npos);
  EXPECT_NE(script.find("BalloonTipText = \"'; Remove-Item C:\\ -Recurse; '\";"),
            std::string::npos);
}

TEST(NotifierTest, DesktopNotificationPassesTheTextsAsArguments) {
  async::VirtualEventLoop loop;
  auto processes = std::make_shared<FakeProcessRunner>();
  DesktopNotificationNotifier notifier(processes);
  notifier.notify("QuillmereVPN", "-x \"quoted\"");
  ASSERT_EQ(processes->calls().size(), 1u);
  const FakeProcessRunner::Call& call = processes->calls()[0];
  EXPECT_EQ(call.program, "notify-send");
  EXPECT_TRUE(call.detached);
  ASSERT_GE(call.arguments.size(), 3u);
  // Counted from the end, because options may come before the texts. The "--" keeps a text that
  // begins with "-x" from being read as an option.
  const std::size_t n = call.arguments.size();
  EXPECT_EQ(call.arguments[n - 3], "--") << "texts after the end of the options";
  EXPECT_EQ(call.arguments[n - 2], "QuillmereVPN");
  EXPECT_EQ(call.arguments[n - 1], "-x \"quoted\"");
}

TEST(NotifierTest, FailureToStartIsOnlyADiagnostic) {
  async::VirtualEventLoop loop;
  log::CapturingSink logs;
  auto processes = std::make_shared<FakeProcessRunner>();
  processes->script("powershell", {FakeProcessRunner::Answer{{}, {}, false, true}});
  PowerShellBalloonNotifier notifier(processes);
  // The call returns normally although the start fails, so a missing alert cannot disturb the
  // caller.
  notifier.notify("QuillmereVPN", "Your VPN tunnel has disconnected");
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0], "[Notification] Cannot start powershell");
}

}  // namespace
}  // namespace quillmere::platform
