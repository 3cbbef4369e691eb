/*
 * Maps the chosen mode onto the process-wide proxy setting; `url` is read for kGiven alone, so
 * beside another mode it has no effect.
 */
#include "updater/run_settings.h"

#include "platform/http/http_request.h"

namespace update {

void ApplyProxyChoice(const ProxyChoice& choice) {
  switch (choice.mode) {
    case ProxyChoice::Mode::kSystem: SetProcessProxy(ProxyMode::kSystem); break;
    case ProxyChoice::Mode::kDirect: SetProcessProxy(ProxyMode::kDirect); break;
    case ProxyChoice::Mode::kGiven: SetProcessProxy(ProxyMode::kGiven, choice.url); break;
  }
}

}  // namespace update
