// The update check: at start, every six hours and when a reader asks, one bounded request for the
// version report (8 seconds, 65536 bytes, no redirects). It never fails: every problem gives the
// fallback.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/providers/provider_container.h"
#include "platform/http_client.h"
#include "update/trusted_release.h"

namespace quillmere::update {

inline constexpr std::size_t kMaxReportBytes = 65536;
inline constexpr async::Duration kCheckDeadline = std::chrono::seconds(8);
inline constexpr async::Duration kRecheckInterval = std::chrono::hours(6);

// One check over its own client; the client is closed on every way out. Cancelling
// `cancelToken` ends the request at once, with the fallback.
async::Future<UpdateInfo> checkForUpdate(std::shared_ptr<platform::HttpTransport> transport,
                                         std::string apiBaseUrl,
                                         platform::CancelToken cancelToken = {});

class UpdateNotifier : public providers::AsyncNotifier<UpdateInfo>,
                       public std::enable_shared_from_this<UpdateNotifier> {
 public:
  async::Future<UpdateInfo> build(providers::Ref& ref) override;
};

inline const providers::AsyncNotifierProvider<UpdateNotifier> updateProvider{"updateProvider"};

// A version the user chose to hide; in memory only.
inline const providers::StateProvider<std::optional<std::string>> dismissedUpdateProvider{
    "dismissedUpdateProvider", [](providers::Ref&) { return std::optional<std::string>(); }};

}  // namespace quillmere::update
