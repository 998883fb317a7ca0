// The service pipe's line decoder against a bare per-line JSON parse of the same lines, in one run.
//
// 100,000 typical service lines (status reports, log lines, connect and error events; some with
// accented text, some ending in CR LF) arrive in reads of one to four whole lines, as the service
// writes them. The decoder side feeds those reads to LineDecoder; the floor parses each line, cut
// out beforehand, with the same JSON document type. A third side adds the event mapping to the
// decoder. Each side runs several times; the median wall time and, where the kernel allows it,
// the user-space instruction count of the median run are printed with the ratio to the floor.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/json/json.h"
#include "service/desktop_vpn_models.h"
#include "service/service_protocol.h"

#ifdef __linux__
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

using namespace quillmere;

constexpr int kLines = 100000;
constexpr int kRuns = 9;

// Counts the instructions this process runs in user space, when the kernel lets it.
class InstructionCounter {
 public:
  InstructionCounter() {
#ifdef __linux__
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(::syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
#endif
  }
  ~InstructionCounter() {
#ifdef __linux__
    if (fd_ >= 0) ::close(fd_);
#endif
  }
  bool available() const {
    return fd_ >= 0;
  }
  void start() {
#ifdef __linux__
    if (fd_ < 0) return;
    ::ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
    ::ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
#endif
  }
  std::uint64_t stop() {
    std::uint64_t count = 0;
#ifdef __linux__
    if (fd_ < 0) return 0;
    ::ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
    if (::read(fd_, &count, sizeof count) != sizeof count) count = 0;
#endif
    return count;
  }

 private:
  int fd_ = -1;
};

std::string typicalLine(int i) {
  switch (i % 8) {
    case 0:
    case 1:
    case 2:
      return R"({"event":"STATUS","protocol_version":2,"security_ready":true,"state":"CONNECTED",)"
             R"("server":"192.0.2.)" +
             std::to_string(i % 250) + R"(","server_id":)" + std::to_string(i % 977) +
             R"(,"protection_active":true,"uptime":)" + std::to_string(i) + R"(,"bytes_in":)" +
             std::to_string(4096 + i * 12500LL) + R"(,"bytes_out":)" +
             std::to_string(1024 + i * 3100LL) + "}";
    case 3:
      return R"({"event":"LOG","line":"Data channel: cipher 'AES-256-GCM', peer-id: )" +
             std::to_string(i) + R"("})";
    case 4:
      return R"({"event":"LOG","line":"Route to Zürich · 10.8.0.1 via tun0, métrique )" +
             std::to_string(i % 50) + R"("})";
    case 5:
      return R"({"event":"CONNECTED","server":"192.0.2.7","ip":"10.8.0.2","proto":"udp",)"
             R"("session_epoch":"0123456789abcdef0123456789abcdef"})";
    case 6:
      return R"({"event":"CONNECTING","server":"192.0.2.7"})";
    default:
      return R"({"event":"ERROR","message":"Disconnect failed","protection_active":false})";
  }
}

struct Input {
  std::vector<std::string> lines;  // without their line ends
  std::vector<std::string> reads;  // the same lines with line ends, as the pipe delivers them
  std::size_t bytes = 0;
};

Input makeInput() {
  Input input;
  std::string read;
  int inRead = 0;
  for (int i = 0; i < kLines; ++i) {
    input.lines.push_back(typicalLine(i));
    read += input.lines.back();
    read += i % 5 == 0 ? "\r\n" : "\n";
    // Reads of 1, 2, 3, 4, 1, ... lines.
    if (++inRead == static_cast<int>(input.reads.size() % 4) + 1) {
      input.bytes += read.size();
      input.reads.push_back(std::move(read));
      read.clear();
      inRead = 0;
    }
  }
  if (!read.empty()) {
    input.bytes += read.size();
    input.reads.push_back(std::move(read));
  }
  return input;
}

struct Figures {
  double ms = 0;
  std::uint64_t instructions = 0;
};

// Runs every side kRuns times, in turns, so that a change of the machine's load falls on all of
// them alike; for each side the median wall time and the instruction count of that run.
std::vector<Figures> measure(InstructionCounter& counter,
                             const std::vector<std::function<std::size_t()>>& sides) {
  std::vector<std::vector<Figures>> runs(sides.size());
  for (int r = 0; r < kRuns; ++r) {
    for (std::size_t side = 0; side < sides.size(); ++side) {
      const auto begin = std::chrono::steady_clock::now();
      counter.start();
      const std::size_t items = sides[side]();
      const std::uint64_t instructions = counter.stop();
      const auto end = std::chrono::steady_clock::now();
      if (items != static_cast<std::size_t>(kLines)) {
        std::fprintf(stderr, "side %zu gave %zu items\n", side, items);
      }
      runs[side].push_back(
          {std::chrono::duration<double, std::milli>(end - begin).count(), instructions});
    }
  }
  std::vector<Figures> medians;
  for (std::vector<Figures>& side : runs) {
    std::sort(side.begin(), side.end(),
              [](const Figures& x, const Figures& y) { return x.ms < y.ms; });
    medians.push_back(side[side.size() / 2]);
  }
  return medians;
}

std::size_t bareParse(const Input& input) {
  std::size_t objects = 0;
  for (const std::string& line : input.lines) {
    json::Json value = json::Json::parse(line.begin(), line.end(), nullptr, false);
    if (value.is_object()) ++objects;
  }
  return objects;
}

std::size_t decode(const Input& input) {
  std::size_t objects = 0;
  service::LineDecoder lines;
  for (const std::string& read : input.reads) {
    lines.feedLines(read, [&objects](json::Json* object) {
      if (object != nullptr) ++objects;
    });
  }
  return objects;
}

// As the service facade does it: each object decoded into its typed event.
std::size_t decodeAndMap(const Input& input) {
  std::size_t events = 0;
  service::LineDecoder lines;
  for (const std::string& read : input.reads) {
    lines.feedLines(read, [&events](json::Json* object) {
      if (object != nullptr && service::decodeDesktopVpnEvent(*object).event) ++events;
    });
  }
  return events;
}

}  // namespace

// With a side's name (floor, decoder, mapped) it runs that side once, for an instruction count
// under cachegrind (`input` only builds the lines, to subtract); without, every side several times
// with the medians and ratios.
int main(int argc, char** argv) {
  const Input input = makeInput();
  if (argc == 2) {
    const std::string side = argv[1];
    std::size_t count = 0;
    if (side == "input") {
      count = input.lines.size();
    } else if (side == "floor") {
      count = bareParse(input);
    } else if (side == "decoder") {
      count = decode(input);
    } else if (side == "mapped") {
      count = decodeAndMap(input);
    } else {
      std::fprintf(stderr, "usage: pipe_decoder_bench [input|floor|decoder|mapped]\n");
      return 2;
    }
    std::printf("%s: %zu items\n", side.c_str(), count);
    return 0;
  }

  InstructionCounter counter;
  const std::vector<Figures> figures =
      measure(counter, {[&] { return bareParse(input); }, [&] { return decode(input); },
                        [&] { return decodeAndMap(input); }});
  const Figures& floor = figures[0];

  std::printf("%d lines, %zu bytes in %zu reads; median of %d runs\n", kLines, input.bytes,
              input.reads.size(), kRuns);
  std::printf("%-34s %10s %16s %8s %12s\n", "", "ms", "instructions", "ratio", "instr. ratio");
  const auto row = [&](const char* name, const Figures& f) {
    const double ratio = f.ms / floor.ms;
    if (counter.available()) {
      std::printf("%-34s %10.2f %16llu %8.2f %12.2f\n", name, f.ms,
                  static_cast<unsigned long long>(f.instructions), ratio,
                  static_cast<double>(f.instructions) / static_cast<double>(floor.instructions));
    } else {
      std::printf("%-34s %10.2f %16s %8.2f %12s\n", name, f.ms, "n/a", ratio, "n/a");
    }
  };
  row("bare per-line parse (floor)", floor);
  row("LineDecoder::feed", figures[1]);
  row("LineDecoder::feed + event mapping", figures[2]);
  if (!counter.available()) {
    std::printf("(no hardware counter here: bench/pipe_decoder_instructions.sh counts them)\n");
  }
  return 0;
}
