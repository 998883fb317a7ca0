#include "platform/notifier.h"

#include <exception>
#include <vector>

#include "core/errors.h"
#include "core/log/debug_log.h"

namespace quillmere::platform {

namespace {

// The UTF-8 bytes of `text` in base64: a literal of letters, digits, '+', '/' and '=' only.
std::string base64Of(const std::string& text) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((text.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < text.size(); i += 3) {
    const auto byte = [&](std::size_t at) {
      return at < text.size() ? static_cast<unsigned>(static_cast<unsigned char>(text[at])) : 0u;
    };
    const unsigned group = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(i + 1 < text.size() ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back(i + 2 < text.size() ? kAlphabet[group & 63] : '=');
  }
  return out;
}

// A PowerShell expression whose value is `text`. The text travels as data: its bytes in base64,
// decoded by the script, so no character of it (quotes of any kind, back-ticks, "$(…)") is ever
// read as code.
std::string textExpression(const std::string& text) {
  return "[System.Text.Encoding]::UTF8.GetString([System.Convert]::FromBase64String('" +
         base64Of(text) + "'))";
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
  script += "; $n.BalloonTipTitle = ";
  script += textExpression(title);
  script += "; $n.BalloonTipText = ";
  script += textExpression(text);
  script += "; $n.Visible = $true; $n.ShowBalloonTip(6000); Start-Sleep 7; $n.Dispose()";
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
