#pragma once
// What the receiver's serial line can carry: 115,200 bit/s, each byte framed
// by a start and a stop bit (10 bits a byte, 11,520 bytes a second); a sweep
// is one STX and then four hexadecimal digits for each of its samples.
inline constexpr int kLineBytesPerSecond = 115200 / 10;
inline constexpr int kLineBytesPerSample = 4;

// The most samples a second the line carries at `sweepsPerSecond`.
constexpr int LineSampleCapacity(int sweepsPerSecond) {
  return (kLineBytesPerSecond - sweepsPerSecond) / kLineBytesPerSample;
}
