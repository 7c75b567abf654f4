// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/driver/PulseSourceInfo.h"

#include <cstdio>
#include <cstring>

#include "capture/driver/PulseConnection.h"

namespace {

// Collects what the callbacks report. The strings are copies, because the client library's
// structures are valid only during the callback.
struct TQueryState {
  std::string DefaultSource;
  std::string ServerVersion;
  std::string Description;
};

void ServerInfoReceived(pa_context*, const pa_server_info* server, void* userdata) {
  auto* state = static_cast<TQueryState*>(userdata);
  if (server == nullptr) return;
  if (server->default_source_name != nullptr) state->DefaultSource = server->default_source_name;
  if (server->server_version != nullptr) state->ServerVersion = server->server_version;
}

void SourceInfoReceived(pa_context*, const pa_source_info* source, int eol, void* userdata) {
  auto* state = static_cast<TQueryState*>(userdata);
  // The library calls this once per source found and then once more with eol set and no source; a
  // negative eol means an error. Either way the description stays as it is.
  if (eol != 0 || source == nullptr) return;
  const char* text = source->description != nullptr && source->description[0] != '\0'
                         ? source->description
                         : source->name;
  state->Description = text != nullptr ? text : "";
}

// "16.1" gives 16 << 8 | 1 = 4097, and "17" gives 4352 with a minor of 0. Text that does not start
// with a number gives 0.
uint32_t ParseVersion(const std::string& text) {
  unsigned major = 0, minor = 0;
  if (std::sscanf(text.c_str(), "%u.%u", &major, &minor) < 1) return 0;
  return (major & 0xFFFFFF) << 8 | (minor & 0xFF);
}

}  // namespace

// No thread is started, so the waits run the loop right here. The timeout holds for each of the
// three steps, so the whole call can take up to three times as long.
MMRESULT QueryDefaultSource(std::chrono::milliseconds timeout, TPulseSourceInfo& info) {
  TPulseConnection connection;
  MMRESULT result = connection.Connect(timeout);
  if (result != MMSYSERR_NOERROR) return result;
  TQueryState state;
  if (!connection.WaitOperation(
          pa_context_get_server_info(connection.Context(), &ServerInfoReceived, &state), timeout)) {
    return MMSYSERR_NODRIVER;
  }
  // The second question needs the name from the first; without a default source it is skipped and
  // the general description below is used.
  if (!state.DefaultSource.empty() &&
      !connection.WaitOperation(
          pa_context_get_source_info_by_name(connection.Context(), state.DefaultSource.c_str(),
                                             &SourceInfoReceived, &state),
          timeout)) {
    return MMSYSERR_NODRIVER;
  }
  info.Description = !state.Description.empty() ? state.Description : "PulseAudio";
  info.ServerVersion = ParseVersion(state.ServerVersion);
  return MMSYSERR_NOERROR;
}
