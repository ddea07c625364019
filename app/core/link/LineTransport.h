// What the line needs of a port: one device open at a time, WAKE frames sent and received over it,
// and why the last call failed. The serial library is the one production transport
// (ComframeTransport); tests and fuzz targets script one of their own.
//
// Every call says what it leaves behind when it fails. No call is made from two threads at once: the
// line calls its transport under its exchange lock.
#pragma once

#include "WakeFrame.h"

#include <QString>
#include <cstdint>
#include <optional>

// How a receive ended.
enum class FrameArrival {
    Nothing, // no start byte within the timeout
    Cut,     // a frame began but was cut short, broke an escape or failed its check
    Whole,   // a frame with a good check
};

class LineTransport {
  public:
    virtual ~LineTransport() = default;

    // Opens the device (a path, a menu name on Windows, or a network port) at the rate, closing
    // whatever was open first. True when open. On failure no device is open (not the one before
    // either) and OpenFailureText tells why.
    virtual bool Open(const QString &device, int baud) = 0;
    // Closes the open device; the device counts as closed whatever the system said. Harmless when
    // nothing is open.
    virtual void Close() = 0;
    // Whether the device could be opened now: opened exclusively and closed again, changing nothing.
    // False for the device this transport holds open.
    virtual bool Probe(const QString &device) = 0;

    // Sends one frame to the address (0: no address byte). False when the frame did not leave whole
    // (part of it may have); LostLineText then tells whether the line went away.
    virtual bool Send(std::uint8_t address, std::uint8_t command, const std::uint8_t *data,
                      std::uint8_t length) = 0;
    // Receives one frame, waiting up to timeoutMs for each byte. Whole: frame and from hold it (from:
    // the sender's address, 0 for a frame without one). Cut: they hold what was decoded before the
    // frame broke off (frame.length may announce more than arrived). Nothing: frame and from are left
    // as they were. After Cut or Nothing, LostLineText tells whether the line went away.
    virtual FrameArrival Receive(std::uint32_t timeoutMs, std::uint8_t &from, WakeAnswer &frame) = 0;
    // Drops what has arrived and not been read, and what waits to be sent. False when input kept
    // arriving for the whole of a bounded drain (a line busy with traffic not ours): what came by then
    // is dropped all the same.
    virtual bool Purge() = 0;

    // After a failed Open: the sentence that explains it to the user; empty when the device tells
    // nothing.
    virtual QString OpenFailureText(const QString &device) const = 0;
    // After a failed Send or Receive: the sentence for a line that went away under it (the device
    // vanished, the gateway closed the connection); nothing when the line is still there (a timeout,
    // a damaged frame).
    virtual std::optional<QString> LostLineText(const QString &device) const = 0;
};
