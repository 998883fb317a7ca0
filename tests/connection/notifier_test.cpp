// The disconnect alert's adapters: what they start, with which arguments.
#include <gtest/gtest.h>

#include <vector>

#include "core/async/virtual_event_loop.h"
#include "core/log/debug_log.h"
#include "platform/fake_process_runner.h"
#include "platform/notifier.h"

namespace quillmere::platform {
namespace {

TEST(NotifierTest, BalloonRunsPowerShellDirectlyWithTheScript) {
  async::VirtualEventLoop loop;
  auto processes = std::make_shared<FakeProcessRunner>();
  PowerShellBalloonNotifier notifier(processes);
  // Nothing advances the loop between this call and the checks, so the process has to be started
  // within notify itself.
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
  // Title and text appear only as base64 of their UTF-8 bytes, which the script decodes when it
  // runs. The sleep of 7 seconds outlasts the 6000 milliseconds asked for the balloon, because
  // Dispose removes the icon and the balloon with it.
  EXPECT_EQ(call.arguments[4],
            "Add-Type -AssemblyName System.Windows.Forms; $n = New-Object "
            "System.Windows.Forms.NotifyIcon; $n.Icon = [System.Drawing.SystemIcons]::Shield; "
            "$n.BalloonTipIcon = [System.Windows.Forms.ToolTipIcon]::Warning; $n.BalloonTipTitle "
            "= [System.Text.Encoding]::UTF8.GetString([System.Convert]::FromBase64String("
            "'UXVpbGxtZXJlVlBO')); $n.BalloonTipText = [System.Text.Encoding]::UTF8.GetString("
            "[System.Convert]::FromBase64String('WW91ciBWUE4gdHVubmVsIGhhcyBkaXNjb25uZWN0ZWQ=')); "
            "$n.Visible = $true; $n.ShowBalloonTip(6000); Start-Sleep 7; $n.Dispose()");
}

// No text can become code: quotes of every kind, back-ticks, "$(…)" and line breaks are all
// carried as base64, and the script around them is the same for every text.
TEST(NotifierTest, TextsNeverBecomeCode) {
  const std::string fixed = balloonScript("", "");
  // PowerShell takes the typographic quotes as string delimiters too, and expands $(…) inside
  // double quotes, so both kinds stand here beside the ASCII ones. The last entry is ordinary text
  // outside ASCII.
  const std::vector<std::string> hostile = {"\"; Remove-Item C:\\ -Recurse; \"",
                                            "'; calc; '",
                                            "\u2018; calc; \u2019",
                                            "$(calc)",
                                            "`$(calc)`",
                                            "a\r\nStart-Process calc",
                                            "\u201C$(calc)\u201D",
                                            "Zürich · 東京"};
  for (const std::string& text : hostile) {
    const std::string script = balloonScript(text, text);
    // 18 is the length of "FromBase64String('", so open is the first character of the title's
    // literal and close is the quote that ends it.
    const std::size_t open = script.find("FromBase64String('") + 18;
    const std::size_t close = script.find("')", open);
    ASSERT_NE(close, std::string::npos) << text;
    const std::string literal = script.substr(open, close - open);
    // The base64 alphabet holds no quote, dollar sign, back-tick or line break, so a literal made
    // only of it cannot end its own string early.
    EXPECT_EQ(literal.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos)
        << text;
    // Without the two literals the script is the fixed one.
    std::string rest = script;
    // 8 is the length of "String('". Each pass empties one literal and searches on from its
    // closing quote; "GetString([" does not match, as a bracket follows its parenthesis.
    for (std::size_t at = rest.find("String('"); at != std::string::npos;
         at = rest.find("String('", at + 8)) {
      const std::size_t end = rest.find("')", at + 8);
      rest.erase(at + 8, end - at - 8);
    }
    EXPECT_EQ(rest, fixed) << text;
  }
  // The two arguments must not be swapped or merged, and the padding must be right: one byte ends
  // in "==", two bytes in a single "=".
  EXPECT_NE(balloonScript("a", "Ma").find("FromBase64String('YQ==')"), std::string::npos);
  EXPECT_NE(balloonScript("a", "Ma").find("FromBase64String('TWE=')"), std::string::npos);
}

TEST(NotifierTest, DesktopNotificationPassesTheTextsAsArguments) {
  async::VirtualEventLoop loop;
  auto processes = std::make_shared<FakeProcessRunner>();
  DesktopNotificationNotifier notifier(processes);
  // The text starts with a dash and contains quotes, so it would read as an option without the
  // "--" before it, and any added quoting or splitting would show.
  notifier.notify("QuillmereVPN", "-x \"quoted\"");
  ASSERT_EQ(processes->calls().size(), 1u);
  const FakeProcessRunner::Call& call = processes->calls()[0];
  EXPECT_EQ(call.program, "notify-send");
  EXPECT_TRUE(call.detached);
  // Guards the unsigned n - 3 below from wrapping around. Counting from the end leaves the options
  // before "--" free to change.
  ASSERT_GE(call.arguments.size(), 3u);
  const std::size_t n = call.arguments.size();
  EXPECT_EQ(call.arguments[n - 3], "--") << "texts after the end of the options";
  EXPECT_EQ(call.arguments[n - 2], "QuillmereVPN");
  EXPECT_EQ(call.arguments[n - 1], "-x \"quoted\"");
}

TEST(NotifierTest, FailureToStartIsOnlyADiagnostic) {
  async::VirtualEventLoop loop;
  log::CapturingSink logs;
  auto processes = std::make_shared<FakeProcessRunner>();
  // The answer must be in place before notify, which asks for the start at once. The failure may
  // not escape as an exception; it shows only as the one log line checked below.
  processes->script("powershell", {FakeProcessRunner::Answer{{}, {}, false, true}});
  PowerShellBalloonNotifier notifier(processes);
  notifier.notify("QuillmereVPN", "Your VPN tunnel has disconnected");
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0], "[Notification] Cannot start powershell");
}

}  // namespace
}  // namespace quillmere::platform
