/*
 * Turns failures of the service link and of the catalog load into sentences for the user. A
 * ServicePlaces value supplies the pipe, account and checks for the link's sentences, so the same
 * switch over the failure serves Windows and POSIX systems. The advice is chosen by a second
 * switch over the same failure, so a new kind of failure needs a case in both. For the catalog, a
 * wrapped loader stores each outcome in shared notes, with errors already put into words by
 * explainCatalogFailure.
 */
#include "cli/explanations.h"

#include "catalog/catalog_snapshot.h"
#include "core/errors.h"
#include "platform/http_client.h"
#include "platform/win32_codes.h"
#include "service/service_protocol.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace quillmere::cli {

using service::ReadinessFailure;

namespace {

// Gives the end of the sentence that explainReadiness starts with "could not be opened: ". The
// known codes keep their number in brackets after the words, while the default case has only the
// number to show and so leaves out the suffix: code 5, access denied, gives "access was denied
// (Win32 5)", and code 87 gives "Win32 error 87".
std::string pipeOpenReason(std::optional<std::uint32_t> code) {
  if (!code) return "for an unknown reason";
  const std::string number = " (Win32 " + std::to_string(*code) + ")";
  switch (*code) {
    case platform::win32::kErrorFileNotFound:
      return "nothing serves it" + number;
    case platform::win32::kErrorAccessDenied:
      return "access was denied" + number;
    case platform::win32::kErrorPipeBusy:
      return "it stayed busy" + number;
    default:
      return "Win32 error " + std::to_string(*code);
  }
}

}  // namespace

ServicePlaces defaultServicePlaces() {
#ifdef _WIN32
  // folderDistrust stays empty here, and calling an empty std::function throws, so users of
  // ServicePlaces must test it first.
  return {"the service control manager (sc.exe query QuillmereVPN) does not report it running",
          service::kPipeNameText, "LocalSystem"};
#else
  return servicePlacesAt({});
#endif
}

#ifndef _WIN32
ServicePlaces servicePlacesAt(const platform::PosixServiceLocation& location) {
  std::string account =
      location.serviceUid == 0 ? "root" : "user " + std::to_string(location.serviceUid);
  // The lambda captures copies of the location and the account, so it stays valid after the
  // caller's location is gone. The folder is looked at on each call, not when the places are
  // built.
  return {"no live service process behind " + location.pidFile().string(),
          (location.runtimeDir / "QuillmereVPN.v2").string(), account,
          [location, account]() -> std::optional<std::string> {
            // lstat does not follow a symbolic link, so a link put in the folder's place is
            // reported as "not a folder" instead of being judged by its target.
            struct stat info {};
            const std::string folder = location.runtimeDir.string();
            if (::lstat(folder.c_str(), &info) != 0) return std::nullopt;  // not there: stopped
            if (!S_ISDIR(info.st_mode)) return folder + " is not a folder";
            if (info.st_uid != location.serviceUid) {
              return folder + " belongs to user " + std::to_string(info.st_uid) + ", not to " +
                     account;
            }
            // Either write bit is enough: mode 0755 & 022 is 0 and passes, while 0775 & 022 leaves
            // 020 and is reported.
            if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
              return folder + " can be written by other users";
            return std::nullopt;
          }};
}
#endif

std::string explainReadiness(const service::ReadinessException& failure,
                             const ServicePlaces& places) {
  switch (failure.failure()) {
    case ReadinessFailure::serviceQuery:
      // An untrusted folder is reported ahead of notRunning, since the same failure code covers
      // both and the remedies differ.
      if (const std::optional<std::string> distrust =
              places.folderDistrust ? places.folderDistrust() : std::nullopt) {
        return "the QuillmereVPN service's folder cannot be trusted: " + *distrust +
               "; nothing was sent to it";
      }
      return "the QuillmereVPN service is not running: " + places.notRunning;
    case ReadinessFailure::pipeOpen:
      return "the QuillmereVPN service runs, but its pipe " + places.pipe +
             " could not be opened: " + pipeOpenReason(failure.win32Code());
    case ReadinessFailure::serviceIdentity:
      return "the process serving " + places.pipe +
             " is not the registered QuillmereVPN service running as " + places.account +
             "; nothing was sent to it";
    case ReadinessFailure::helloWrite:
      return "the greeting could not be written to " + places.pipe;
    case ReadinessFailure::statusClosed:
      return "the QuillmereVPN service closed the link before it answered the status request";
    case ReadinessFailure::statusTimeout:
      return "the QuillmereVPN service did not answer the status request within 10 seconds";
    case ReadinessFailure::protocolVersion:
      return "the QuillmereVPN service does not speak protocol version 2, so it belongs to "
             "another release than this client";
    case ReadinessFailure::securityNotReady:
      return "the QuillmereVPN service reports that its traffic protection is not ready";
  }
  // Reached only by a value outside the cases above. Without a default label, compilers can warn
  // when a new enumerator has no sentence.
  return "the service link is not usable";
}

// Asks folderDistrust again instead of reusing what explainReadiness found, so the advice follows
// the folder's state at this moment. Everything but a distrusted folder goes to the overload
// without places.
std::string readinessAdvice(ReadinessFailure failure, const ServicePlaces& places) {
  if (failure == ReadinessFailure::serviceQuery && places.folderDistrust &&
      places.folderDistrust()) {
    return "Only " + places.account +
           " may own and write that folder: restore its owner and mode, or reinstall "
           "QuillmereVPN, then try again.";
  }
  return readinessAdvice(failure);
}

std::string readinessAdvice(ReadinessFailure failure) {
  switch (failure) {
    case ReadinessFailure::serviceQuery:
    case ReadinessFailure::pipeOpen:
    case ReadinessFailure::helloWrite:
    case ReadinessFailure::statusClosed:
    case ReadinessFailure::statusTimeout:
      return "Start (or restart) the QuillmereVPN service, then try again.";
    case ReadinessFailure::serviceIdentity:
      return "Reinstall QuillmereVPN to restore the genuine service.";
    case ReadinessFailure::protocolVersion:
      return "Install the same release of QuillmereVPN for the client and the service.";
    case ReadinessFailure::securityNotReady:
      return "Wait until the service has finished starting, or restart it, then try again.";
  }
  return "Try again.";
}

// The override builds the usual loader from apiClientProvider and wraps it, so callers load as
// before while the notes fill on the side.
providers::Override notingCatalogLoader() {
  return catalog::catalogLoaderProvider.overrideWith(
      [](providers::Ref& ref) -> catalog::CatalogLoader {
        std::shared_ptr<CatalogLoadNotes> notes = ref.read(catalogLoadNotesProvider);
        catalog::CatalogLoader inner =
            catalog::makeCatalogLoader(ref.read(catalog::apiClientProvider));
        // The notes are held by shared pointer, so a load that completes late still has somewhere
        // to write.
        return [notes, inner]() -> async::Future<catalog::CatalogReply> {
          async::Future<catalog::CatalogReply> load = inner();
          // Each outcome clears the other field, so after a completed load exactly one of failure
          // and reply is set; before the first, both are empty.
          load.then([notes](const async::Future<catalog::CatalogReply>& done) {
            if (done.hasError()) {
              notes->failure = explainCatalogFailure(done.error());
              notes->reply.reset();
            } else {
              notes->failure.reset();
              notes->reply = done.get();
            }
          });
          // Hands back the loader's own future, not the one from then(), so the caller still
          // receives the original reply or error.
          return load;
        };
      });
}

// Rethrows the stored exception to sort it by type, so `error` must not be null. The specific
// handlers have to stand before std::exception, or it would catch whatever derives from it first.
std::string explainCatalogFailure(const std::exception_ptr& error) {
  using platform::HttpErrorKind;
  try {
    std::rethrow_exception(error);
  } catch (const TimeoutError&) {
    return "the API did not answer within 15 seconds (time-out)";
  } catch (const platform::HttpError& e) {
    switch (e.kind()) {
      case HttpErrorKind::connectionTimeout:
        return "no connection to the API within 15 seconds (time-out)";
      case HttpErrorKind::sendTimeout:
      case HttpErrorKind::receiveTimeout:
        return "the API stopped answering (time-out)";
      case HttpErrorKind::badResponse:
        return "the API answered with HTTP status " + std::to_string(e.status());
      case HttpErrorKind::badCertificate:
        return "the API's TLS certificate was not accepted (" + std::string(e.what()) + ")";
      case HttpErrorKind::connectionError:
        return "no connection to the API (" + std::string(e.what()) + ")";
      case HttpErrorKind::cancel:
        return "the request was cancelled (" + std::string(e.what()) + ")";
      case HttpErrorKind::badBody:
        return "the API's reply was not JSON";
      case HttpErrorKind::bodyTooLarge:
        return "the API's reply was larger than any catalog (" + std::string(e.what()) + ")";
      case HttpErrorKind::unknown:
        return "the request failed (" + std::string(e.what()) + ")";
    }
  } catch (const std::exception& e) {
    return "the API's reply could not be used (" + std::string(e.what()) + ")";
  } catch (...) {
  }
  // Reached by exceptions not derived from std::exception and by an HttpError whose kind matches
  // no case.
  return "the request failed";
}

}  // namespace quillmere::cli
