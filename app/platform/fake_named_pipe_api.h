// In-memory NamedPipeApi for tests: one scripted server behind the pipe name, with fault injection.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/named_pipe_api.h"
#include "platform/win32_codes.h"

namespace quillmere::platform {

class FakeNamedPipeApi final : public NamedPipeApi {
 public:
  // The server side of one handle the client opened.
  struct Connection {
    PipeHandle handle = kInvalidPipeHandle;
    std::u16string name;
    std::uint32_t desiredAccess = 0;
    std::uint32_t shareMode = 0;
    std::uint32_t creationDisposition = 0;
    std::uint32_t flagsAndAttributes = 0;
    std::deque<std::string> incoming;  // each entry is what one read returns (65535 bytes at most)
    std::string written;               // every byte the client wrote
    std::vector<std::string> writes;   // one entry per write call
    bool serverClosed = false;
    bool clientClosed = false;
    int peeks = 0;
  };

  // Faults and facts of the next calls.
  std::deque<std::uint32_t> createErrors;  // each createFile takes one; empty: success
  std::uint32_t serverProcessId = 4242;
  bool serverProcessIdFails = false;
  bool writeFails = false;                     // WriteFile returns 0 with kErrorNoData
  std::optional<std::uint32_t> shortWrite;     // WriteFile moves only this many bytes
  std::optional<std::uint32_t> readZeroError;  // one read returns 0 bytes with this code
  // Runs after every successful write, for a scripted service that answers commands.
  std::function<void(Connection&, const std::string&)> onWrite;

  PipeHandle createFile(const std::u16string& name, std::uint32_t desiredAccess,
                        std::uint32_t shareMode, std::uint32_t creationDisposition,
                        std::uint32_t flagsAndAttributes) override {
    ++createCalls;
    if (!createErrors.empty()) {
      lastError_ = createErrors.front();
      createErrors.pop_front();
      return kInvalidPipeHandle;
    }
    Connection c;
    c.handle = nextHandle_++;
    c.name = name;
    c.desiredAccess = desiredAccess;
    c.shareMode = shareMode;
    c.creationDisposition = creationDisposition;
    c.flagsAndAttributes = flagsAndAttributes;
    order_.push_back(c.handle);
    const PipeHandle handle = c.handle;
    connections_.emplace(handle, std::move(c));
    lastError_ = win32::kErrorSuccess;
    return handle;
  }

  bool peekNamedPipe(PipeHandle handle, std::uint32_t* totalBytesAvailable) override {
    Connection* c = open(handle);
    if (c == nullptr) return false;
    ++c->peeks;
    if (c->incoming.empty() && c->serverClosed) {
      lastError_ = win32::kErrorBrokenPipe;
      return false;
    }
    std::size_t total = 0;
    for (const auto& chunk : c->incoming)
      total += chunk.size();
    *totalBytesAvailable = static_cast<std::uint32_t>(total);
    return true;
  }

  bool readFile(PipeHandle handle, void* buffer, std::uint32_t bytesToRead,
                std::uint32_t* bytesRead) override {
    *bytesRead = 0;
    lastReadRequest = bytesToRead;
    Connection* c = open(handle);
    if (c == nullptr) return false;
    if (readZeroError) {
      lastError_ = *readZeroError;
      readZeroError.reset();
      return false;
    }
    if (c->incoming.empty()) {
      lastError_ = c->serverClosed ? win32::kErrorBrokenPipe : win32::kErrorNoData;
      return false;
    }
    std::string& chunk = c->incoming.front();
    const std::size_t n = std::min<std::size_t>(chunk.size(), bytesToRead);
    std::memcpy(buffer, chunk.data(), n);
    chunk.erase(0, n);
    if (chunk.empty()) c->incoming.pop_front();
    *bytesRead = static_cast<std::uint32_t>(n);
    return true;
  }

  bool writeFile(PipeHandle handle, const void* buffer, std::uint32_t bytesToWrite,
                 std::uint32_t* bytesWritten) override {
    *bytesWritten = 0;
    Connection* c = open(handle);
    if (c == nullptr) return false;
    if (writeFails || c->serverClosed) {
      lastError_ = win32::kErrorNoData;
      return false;
    }
    const std::uint32_t n = shortWrite ? std::min(*shortWrite, bytesToWrite) : bytesToWrite;
    std::string bytes(static_cast<const char*>(buffer), n);
    c->written += bytes;
    c->writes.push_back(bytes);
    *bytesWritten = n;
    if (onWrite) onWrite(*c, bytes);
    return true;
  }

  bool closeHandle(PipeHandle handle) override {
    Connection* c = open(handle);
    if (c == nullptr) return false;
    c->clientClosed = true;
    ++closeCalls;
    return true;
  }

  bool getNamedPipeServerProcessId(PipeHandle handle, std::uint32_t* processId) override {
    if (open(handle) == nullptr) return false;
    if (serverProcessIdFails) {
      lastError_ = win32::kErrorAccessDenied;
      return false;
    }
    *processId = serverProcessId;
    return true;
  }

  std::uint32_t lastError() const override { return lastError_; }

  // The server writes `bytes`; they arrive as one read.
  void send(const std::string& bytes, PipeHandle handle = kInvalidPipeHandle) {
    connection(handle).incoming.push_back(bytes);
  }
  // The server closes its end; waiting bytes may still be read.
  void closeServer(PipeHandle handle = kInvalidPipeHandle) {
    connection(handle).serverClosed = true;
  }

  // The connection of `handle`, or the most recent one.
  Connection& connection(PipeHandle handle = kInvalidPipeHandle) {
    if (handle == kInvalidPipeHandle) handle = order_.back();
    return connections_.at(handle);
  }
  bool hasConnection() const { return !order_.empty(); }
  std::size_t connectionCount() const { return order_.size(); }
  // Every byte written on every connection, in order of the connections.
  std::string allWritten() const {
    std::string all;
    for (PipeHandle h : order_)
      all += connections_.at(h).written;
    return all;
  }

  int createCalls = 0;
  int closeCalls = 0;
  std::uint32_t lastReadRequest = 0;
  int callsOnClosedHandles = 0;  // a stale user of a handle: a fault on a platform that reuses them

 private:
  Connection* open(PipeHandle handle) {
    auto found = connections_.find(handle);
    if (found != connections_.end() && found->second.clientClosed) ++callsOnClosedHandles;
    if (found == connections_.end() || found->second.clientClosed) {
      lastError_ = win32::kErrorInvalidHandle;
      return nullptr;
    }
    return &found->second;
  }

  std::map<PipeHandle, Connection> connections_;
  std::vector<PipeHandle> order_;
  PipeHandle nextHandle_ = 100;
  std::uint32_t lastError_ = 0;
};

}  // namespace quillmere::platform
