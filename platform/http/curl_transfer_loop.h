#pragma once

#include <curl/curl.h>

namespace update {

// Runs the process's curl transfers together, on one thread and one multi
// handle, so that transfers to a server that speaks HTTP/2 share one
// connection as streams of it (curl multiplexes only within one multi
// handle), and every transfer finds the connections the others left open.
//
// A transfer's callbacks run on the loop's thread while its caller waits in
// Perform: they must not wait for another transfer.
class CurlTransferLoop {
 public:
  // The process's loop; it lives until the process ends.
  static CurlTransferLoop& Shared();

  // Runs `easy` (set up, not in any multi handle) to its end and gives its
  // result; blocks meanwhile. Callable from any thread.
  CURLcode Perform(CURL* easy);

 private:
  CurlTransferLoop();
  struct State;
  State* state_;  // never freed: the loop outlives every request object
};

}  // namespace update
