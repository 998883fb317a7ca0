// The stand-ins of the library's build for machines without the Windows filtering engine: an
// in-process simulated engine (its objects outlive every guard handle, though not the process),
// the real file system for application ids and the kernel's IPv4 routing table, in which an
// interface's index stands for its LUID. Processes are not started in jobs here.
#include <net/if.h>
#include <unistd.h>

#include <bit>
#include <fstream>
#include <sstream>
#include <string>

#include "simulated_engine.h"
#include "system_api.h"

namespace quillmere::guard {
namespace {

std::string utf8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// /proc/net/route: interface, destination and mask as little-endian hexadecimal words.
std::vector<RouteRow> kernelRoutes() {
  std::vector<RouteRow> rows;
  std::ifstream table("/proc/net/route");
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags, refs, use, metric, mask;
    if (!(fields >> name >> destination >> gateway >> flags >> refs >> use >> metric >> mask)) {
      continue;
    }
    const auto address = static_cast<std::uint32_t>(std::stoul(destination, nullptr, 16));
    const auto netmask = static_cast<std::uint32_t>(std::stoul(mask, nullptr, 16));
    RouteRow row;
    row.interfaceLuid = if_nametoindex(name.c_str());
    row.family = kAfInet;
    for (int i = 0; i < 4; ++i) {
      row.prefixAddress[static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>((address >> (8 * i)) & 0xFF);
    }
    row.prefixLength = static_cast<std::uint8_t>(std::popcount(netmask));
    rows.push_back(row);
  }
  return rows;
}

struct StandInSystem {
  sim::SimulatedEngine engine;
  sim::SimulatedWfp wfp{engine, u"O:SYG:SYD:(A;;GA;;;SY)(A;;GA;;;BA)"};

  StandInSystem() {
    engine.setFileExists([](const std::u16string& path) {
      const std::u16string svchost = u"C:\\Windows\\system32\\svchost.exe";
      return path == svchost || access(utf8(path).c_str(), F_OK) == 0;
    });
    engine.setRouteSource(kernelRoutes);
  }
};

}  // namespace

WfpApi& systemWfp() {
  static StandInSystem system;
  return system.wfp;
}

ProcessApi* systemProcesses() {
  return nullptr;
}

}  // namespace quillmere::guard
