#pragma once

namespace update {

// Downloads at once unless the command line says otherwise.
inline constexpr int kDefaultConnections = 6;
inline constexpr int kMaxConnections = 16;

// Downloads at once from a server that speaks HTTP/2: they share its one
// connection as streams, so each connection asked for counts this many, up
// to the 100 streams servers commonly allow at once (RFC 9113 recommends
// at least 100; nginx allows 128).
inline constexpr int kStreamsPerConnection = 16;
inline constexpr int kMaxStreams = 100;

// How many downloads run at once: `connections`, or as many streams of one
// connection when the server multiplexes.
[[nodiscard]] constexpr int DownloadsAtOnce(int connections, bool multiplexed) {
  if (!multiplexed) return connections;
  return connections * kStreamsPerConnection < kMaxStreams ? connections * kStreamsPerConnection : kMaxStreams;
}

}  // namespace update
