// The sound server's client library, opened at the first capture, listing or level meter rather
// than linked: linked, it and the codecs it pulls in would be mapped whenever the core loads.
#pragma once

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

namespace core::audio {

#define VANTRELLE_PULSE_FUNCTIONS(X)                                                                                   \
  X(pa_mainloop_new)                                                                                                   \
  X(pa_mainloop_free) X(pa_mainloop_get_api) X(pa_mainloop_set_poll_func) X(pa_mainloop_iterate) X(pa_mainloop_wakeup) \
      X(pa_context_new) X(pa_context_unref) X(pa_context_connect) X(pa_context_disconnect) X(pa_context_get_state)     \
          X(pa_context_errno) X(pa_context_set_state_callback) X(pa_context_get_server_info)                           \
              X(pa_context_get_source_info_list) X(pa_context_get_sink_info_list) X(pa_operation_get_state)            \
                  X(pa_operation_unref) X(pa_stream_new) X(pa_stream_unref) X(pa_stream_connect_record)                \
                      X(pa_stream_disconnect) X(pa_stream_get_state) X(pa_stream_peek) X(pa_stream_drop)               \
                          X(pa_stream_set_read_callback) X(pa_stream_set_state_callback) X(pa_strerror)

struct PulseLibrary {
#define VANTRELLE_PULSE_MEMBER(name) decltype(&::name) name = nullptr;
  VANTRELLE_PULSE_FUNCTIONS(VANTRELLE_PULSE_MEMBER)
#undef VANTRELLE_PULSE_MEMBER
};

// The library's functions, opened once for the process; throws AudioError when it or one of its
// functions is missing (every later call throws the same).
const PulseLibrary& pulse();

}  // namespace core::audio
