/*
 * Both notifiers hand their text to an external program through the ProcessRunner and return
 * without waiting for it. The Windows one first wraps title and text in a PowerShell script, while
 * the Linux one passes them as separate arguments. They share one start helper, which turns a
 * refused start or an exception into a debug log line.
 */
#include "platform/notifier.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "core/errors.h"
#include "core/log/debug_log.h"

namespace quillmere::platform {

namespace {

std::string withoutDoubleQuotes(std::string text) {
  std::replace(text.begin(), text.end(), '"', '\'');
  return text;
}

void start(ProcessRunner& processes, const std::string& program,
           const std::vector<std::string>& arguments) {
  try {
    if (!processes.startDetached(program, arguments)) {
      log::write("Notification", "Cannot start " + program);
    }
  } catch (...) {
    log::write("Notification", describeException(std::current_exception()));
  }
}

}  // namespace

std::string balloonScript(const std::string& title, const std::string& text) {
  std::string script =
      "Add-Type -AssemblyName System.Windows.Forms; $n = New-Object "
      "System.Windows.Forms.NotifyIcon; $n.Icon = [System.Drawing.SystemIcons]::";
  script += "Shield";
  script += "; $n.BalloonTipIcon = [System.Windows.Forms.ToolTipIcon]::";
  script += "Warning";
  script += "; $n.BalloonTipTitle = \"";
  script += withoutDoubleQuotes(title);
  script += "\"; $n.BalloonTipText = \"";
  script += withoutDoubleQuotes(text);
  // The tray icon lives only as long as the script's process, so the script sleeps 7 seconds, a
  // little longer than the 6000 ms balloon, before it disposes of the icon.
  script += "\"; $n.Visible = $true; $n.ShowBalloonTip(6000); Start-Sleep 7; $n.Dispose()";
  return script;
}

void PowerShellBalloonNotifier::notify(const std::string& title, const std::string& text) {
  start(*processes_, "powershell",
        {"-NonInteractive", "-WindowStyle", "Hidden", "-Command", balloonScript(title, text)});
}

void DesktopNotificationNotifier::notify(const std::string& title, const std::string& text) {
  // "--" ends the options, so a text starting with a dash is shown, not taken as an option.
  start(
      *processes_, "notify-send",
      {"--app-name=QuillmereVPN", "--urgency=normal", "--icon=dialog-warning", "--", title, text});
}

}  // namespace quillmere::platform
