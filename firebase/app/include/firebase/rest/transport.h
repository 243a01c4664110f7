// Transports run request/response exchanges. TransportCurl hands every transfer of the process
// to one libcurl worker thread, which makes every libcurl call (easy handles included); callers
// wait on their own threads until both objects are completed or failed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "firebase/rest/transfer.h"

namespace firebase {
namespace rest {

// Control of one transfer in flight. The direction is download for "GET", upload otherwise.
class Controller {
 public:
  virtual ~Controller() = default;
  virtual bool Pause() = 0;
  virtual bool Resume() = 0;
  virtual bool IsPaused() = 0;
  virtual bool Cancel() = 0;
  virtual float Progress() = 0;  // transferred / total, 0 when the total is unknown
  virtual int64_t TransferSize() = 0;
  virtual int64_t BytesTransferred() = 0;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Runs the exchange; returns when both objects are completed or failed. `controller`, when not
  // null, receives a controller of the transfer for as long as Perform runs.
  virtual void Perform(Request& request, Response& response,
                       std::unique_ptr<Controller>* controller) = 0;
  void Perform(Request& request, Response& response) { Perform(request, response, nullptr); }
};

class TransportCurl : public Transport {
 public:
  // Needs the curl worker (InitTransportCurl). Cheap: the worker lends each transfer an easy
  // handle of its own, and its connections stay open for the next transfer of any transport.
  TransportCurl();
  // Waits until no transfer of this transport is in flight.
  ~TransportCurl() override;

  // Outcomes: completed by libcurl (the status line's status, 0 without one): both objects
  // MarkCompleted; timed out: status 408, MarkFailed; cancelled or not set up: status 204,
  // MarkFailed. Any thread; one exchange at a time per transport. While recent exchanges ended
  // within 100 µs, the calling thread watches for the end that long before it sleeps.
  void Perform(Request& request, Response& response,
               std::unique_ptr<Controller>* controller) override;
  using Transport::Perform;

  // The count of this transport's transfers in flight and its wake-up, shared with the worker so
  // that the worker may still signal it while the caller, woken, destroys the transport.
  struct Completion;

 private:
  std::shared_ptr<Completion> completion_;
};

// The time-out handed to libcurl for a request's time-out. libcurl takes a `long`, 32 bits on
// Windows, and reads 0 as "no time-out": a time-out of 0 or less becomes the default (logged as a
// warning) and one above kMaxTimeoutMs (about 24.8 days) is cut to it.
constexpr int kDefaultTimeoutMs = 300000;
constexpr int64_t kMaxTimeoutMs = 0x7FFFFFFF;
long CurlTimeoutMs(int64_t requested_ms);

// Reference-counted start and stop of the curl worker: every service client takes a reference
// while it exists. The last release cancels what is still running and joins the worker.
void InitTransportCurl();
void CleanupTransportCurl();

// Tests only: every transfer started afterwards in this process trusts the certificates of this
// PEM file in place of the system's; peer and host are still verified. A handle keeps the file
// once it has used it, so a process that sets it keeps it. Any thread.
void SetTrustedCertificatesForTesting(const std::string& pem_file);

// A new transport: a TransportCurl, or what the installed factory makes.
std::unique_ptr<Transport> CreateTransport();
// Null restores the default.
void SetTransportFactory(std::function<std::unique_ptr<Transport>()> factory);

}  // namespace rest
}  // namespace firebase
