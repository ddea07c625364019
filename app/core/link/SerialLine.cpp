#include "SerialLine.h"

#include "PortNames.h"

#include <QtGlobal>
#include <algorithm>

namespace {

// A late answer and a frame's tail are all a drain should meet; a line that keeps babbling is cut off
// after this many frames and purged.
constexpr int kMostStaleFrames = 8;
// Addresses are 7-bit: this one marks a receive that found no start byte.
constexpr std::uint8_t kNoStartByte = 0xFF;

} // namespace

int SuggestedLinkDelay(int lateAnswerMs)
{
    return qMin((qMax(lateAnswerMs, 0) / 100 + 1) * 100, kMostLinkDelayMs);
}

bool SerialLine::OpenNumber(const IniFile &ini, int number, int baud)
{
    const std::lock_guard line(exchangeLock_);
    if (number < 1 || number > kPortCount) {
        CloseLocked();
        failureReason_.clear();
        return false;
    }
    return OpenLocked(PortDevice(ini, number), number, baud);
}

bool SerialLine::OpenDevice(const QString &device, int baud)
{
    const std::lock_guard line(exchangeLock_);
    return OpenLocked(device, 0, baud);
}

bool SerialLine::OpenLocked(const QString &device, int number, int baud)
{
    CloseLocked();
    failureReason_.clear();
    if (!transport_.Open(device, baud)) {
        failureReason_ = transport_.OpenFailureText(device);
        return false;
    }
    answerMayFollow_ = false;
    deviceGone_ = false;
    lostReason_.clear();
    SetStatus({LineState::Open, device, number, baud, address_, 0, false});
    return true;
}

void SerialLine::Close()
{
    const std::lock_guard line(exchangeLock_);
    CloseLocked();
}

void SerialLine::CloseLocked()
{
    if (!IsOpen())
        return;
    transport_.Close();
    LineStatus status = Status();
    status.state = LineState::Closed;
    status.vanished = false;
    SetStatus(status);
}

bool SerialLine::Probe(const QString &device) const
{
    const LineStatus status = Status();
    if (status.state != LineState::Closed && status.device == device)
        return true; // held by this program: usable, and choosing it again reconnects
    if (IsNetworkPort(device))
        return true;
    // The serial library keeps one failure record: never probe in the middle of an exchange.
    const std::lock_guard line(exchangeLock_);
    return transport_.Probe(device);
}

bool SerialLine::SetAddress(int address)
{
    if (address < 0 || address > kHighestLineAddress)
        return false;
    const std::lock_guard line(exchangeLock_);
    const bool changed = address_ != address;
    address_ = static_cast<std::uint8_t>(address);
    LineStatus status = Status();
    status.address = address;
    if (changed && status.state != LineState::Closed) {
        status.state = LineState::Open; // another controller: its answers are yet to be counted
        status.failuresInRow = 0;
    }
    SetStatus(status);
    return true;
}

bool SerialLine::SetLinkDelay(int ms)
{
    if (ms < 0 || ms > kMostLinkDelayMs)
        return false;
    linkDelayMs_ = ms;
    LineStatus status = Status();
    if (status.suggestedLinkDelayMs != 0 && ms >= status.suggestedLinkDelayMs) {
        status.lateAnswerMs = 0;
        status.suggestedLinkDelayMs = 0;
        SetStatus(status);
    }
    return true;
}

std::uint32_t SerialLine::AnswerTimeout(std::uint32_t commandTimeoutMs) const
{
    return commandTimeoutMs + static_cast<std::uint32_t>(linkDelayMs_.load());
}

void SerialLine::ForgetFailures()
{
    LineStatus status = Status();
    if (status.state == LineState::Closed)
        return;
    status.state = LineState::Open;
    status.failuresInRow = 0;
    SetStatus(status);
}

QString SerialLine::FailureReason() const
{
    const std::lock_guard guard(statusMutex_);
    return failureReason_;
}

bool SerialLine::Lost() const
{
    const LineStatus status = Status();
    return status.state == LineState::Closed && status.vanished;
}

LineStatus SerialLine::Status() const
{
    const std::lock_guard guard(statusMutex_);
    return status_;
}

bool SerialLine::IsOpen() const
{
    return Status().state != LineState::Closed;
}

int SerialLine::PortNumber() const
{
    const LineStatus status = Status();
    return status.state == LineState::Closed ? 0 : status.portNumber;
}

void SerialLine::SetStatus(const LineStatus &status)
{
    {
        const std::lock_guard guard(statusMutex_);
        if (status_ == status)
            return;
        status_ = status;
    }
    emit StatusChanged();
}

bool SerialLine::RunExchange(std::uint8_t command, const std::function<void()> &exchange)
{
    if (runner_)
        return runner_->Run(command, exchange);
    exchange();
    return true;
}

void SerialLine::SetExchangeObserver(ExchangeObserver *observer)
{
    const std::lock_guard guard(exchangeLock_);
    observer_ = observer;
}

bool SerialLine::ReadFrame(std::uint32_t timeoutMs, WakeAnswer &frame, bool &whole, std::uint8_t &address)
{
    address = kNoStartByte;
    frame = WakeAnswer{};
    const FrameArrival arrival = transport_.Receive(timeoutMs, address, frame);
    whole = arrival == FrameArrival::Whole;
    // A frame cut short keeps what arrived of it; its length may announce more than that.
    return arrival != FrameArrival::Nothing;
}

bool SerialLine::ReadFrameFrom(std::uint8_t address, std::uint32_t timeoutMs, WakeAnswer &frame, bool &whole,
                               std::vector<DroppedFrame> &foreign)
{
    std::uint8_t from = kNoStartByte;
    bool started = ReadFrame(timeoutMs, frame, whole, from);
    // Another controller's answer on a shared line (or a stray frame) is never taken for this one's.
    for (int passed = 0; address != 0 && whole && from != address && passed < kMostStaleFrames; ++passed) {
        foreign.push_back({frame});
        MeasureLateFrame(foreign.back(), from, std::chrono::steady_clock::now());
        started = ReadFrame(timeoutMs, frame, whole, from);
    }
    if (address != 0 && whole && from != address) {
        foreign.push_back({frame});
        whole = false;
        started = false;
    }
    if (whole && IsOwnEcho(from, frame) && !echoSeen_)
        return PassEcho(address, timeoutMs, frame, whole, foreign);
    return started;
}

bool SerialLine::PassEcho(std::uint8_t address, std::uint32_t timeoutMs, WakeAnswer &frame, bool &whole,
                          std::vector<DroppedFrame> &foreign)
{
    // The adapter's echo comes first, right as the request leaves: the answer is behind it. A frame
    // alike with nothing behind it is the answer itself (an empty comment is asked and answered with
    // the same bytes), unless this adapter is known to echo.
    echoSeen_ = true;
    const WakeAnswer echo = frame;
    const bool answerFollows = ReadFrameFrom(address, timeoutMs, frame, whole, foreign);
    if (answerFollows || Status().echoing) {
        foreign.push_back({echo, DropReason::Echo});
        return answerFollows;
    }
    echoSeen_ = false;
    frame = echo;
    whole = true;
    return true;
}

bool SerialLine::IsOwnEcho(std::uint8_t from, const WakeAnswer &frame) const
{
    return from == sentAddress_ && frame.command == sentFrame_.command && frame.length == sentFrame_.length &&
           std::equal(frame.data, frame.data + qMin<int>(frame.length, WAKE_BUFFER_SIZE), sentFrame_.data);
}

void SerialLine::MeasureLateFrame(DroppedFrame &dropped, std::uint8_t from, std::chrono::steady_clock::time_point at)
{
    if (!answerMayFollow_ || lateAnswerMs_ != 0)
        return;
    // The answer to another request, or to the same one asked again long after, tells nothing of how
    // late that answer comes.
    const bool itsAnswer = dropped.frame.command == gaveUpCommand_ && (gaveUpAddress_ == 0 || from == gaveUpAddress_);
    const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(at - gaveUpSentAt_).count();
    if (!itsAnswer || late > kMostLinkDelayMs)
        return;
    lateAnswerMs_ = static_cast<int>(late);
    dropped.reason = DropReason::LateAnswer;
    dropped.lateMs = lateAnswerMs_;
}

std::vector<DroppedFrame> SerialLine::DrainStaleInput()
{
    std::vector<DroppedFrame> stale;
    WakeAnswer frame;
    bool whole = false;
    bool cut = false;
    std::uint8_t from = 0;
    echoSeen_ = false;
    lateAnswerMs_ = 0;
    while (static_cast<int>(stale.size()) < kMostStaleFrames && ReadFrame(0, frame, whole, from)) {
        stale.push_back({frame});
        cut = cut || !whole;
        // It came at the latest now: exact when this request follows the one that gave up at once.
        if (whole)
            MeasureLateFrame(stale.back(), from, std::chrono::steady_clock::now());
    }
    CheckLineLost(); // a gateway may close while its input is drained: its last words come with the close
    // The rest of a frame that is still arriving, or a line that will not stop.
    busy_ = (cut || static_cast<int>(stale.size()) == kMostStaleFrames) && !transport_.Purge();
    if (!stale.empty())
        answerMayFollow_ = false; // the late answer has come and gone
    return stale;
}

bool SerialLine::SendFrame(std::uint8_t address, std::uint8_t command, const WakeRequest &request)
{
    if (deviceGone_)
        return false; // the drain found the line gone (a gateway that closed meanwhile): nothing to send on
    sentAddress_ = address;
    sentFrame_ = WakeAnswer{};
    sentFrame_.command = command;
    sentFrame_.length = request.length;
    std::copy(request.data, request.data + request.length, sentFrame_.data);
    const bool sent = transport_.Send(address, command, request.data, request.length);
    sentAt_ = std::chrono::steady_clock::now();
    if (!sent)
        CheckLineLost();
    return sent;
}

void SerialLine::CheckLineLost()
{
    // Once seen, a lost line stays lost until the exchange is told (NoteExchange): a later call that
    // fails for that very reason must not make it look merely silent.
    if (const std::optional<QString> lost = transport_.LostLineText(Status().device)) {
        deviceGone_ = true;
        lostReason_ = *lost;
    }
}

SerialLine::Received SerialLine::ReceiveFrame(std::uint8_t address, std::uint32_t timeoutMs, WakeAnswer &answer,
                                              std::vector<DroppedFrame> &discarded)
{
    bool whole = false;
    bool started = ReadFrameFrom(address, timeoutMs, answer, whole, discarded);
    // A frame from the address asked is no late answer to a request that went to another address: it
    // is ours, with nothing behind it to wait for.
    const bool mayBeLateAnswer = address == 0 || gaveUpAddress_ == 0 || gaveUpAddress_ == address;
    if (whole && answerMayFollow_ && mayBeLateAnswer) {
        // The previous request's answer may be this one, with ours right behind it: then it is the late
        // one, and it tells how long that answer takes. Alone it is as likely ours, unless this request
        // followed the one that gave up at once (as a repeat or the next step does): an answer asked
        // for again long after tells nothing of the link.
        DroppedFrame first{answer};
        const auto firstAt = std::chrono::steady_clock::now();
        const bool askedAtOnce = sentAt_ - gaveUpSentAt_ <= 2 * gaveUpWait_;
        if (askedAtOnce)
            MeasureLateFrame(first, address, firstAt); // a frame from another address was passed over
        WakeAnswer next;
        bool nextWhole = false;
        if (ReadFrameFrom(address, timeoutMs, next, nextWhole, discarded)) {
            MeasureLateFrame(first, address, firstAt);
            discarded.push_back(first);
            answer = next;
            whole = nextWhole;
        }
    }
    if (!whole)
        CheckLineLost();
    if (!whole) {
        gaveUpSentAt_ = sentAt_;
        gaveUpAddress_ = sentAddress_;
        gaveUpCommand_ = sentFrame_.command;
        gaveUpWait_ = std::chrono::milliseconds(timeoutMs);
    }
    answerMayFollow_ = !whole;
    if (whole)
        return Received::Answer;
    return started && !deviceGone_ ? Received::Damaged : Received::Nothing;
}

void SerialLine::NoteExchange(Received received)
{
    LineStatus status = Status();
    if (status.state == LineState::Closed)
        return; // opened behind the line's back (tests) or not at all: nothing to show
    status.echoing = status.echoing || echoSeen_;
    if (lateAnswerMs_ > 0) {
        status.lateAnswerMs = lateAnswerMs_;
        status.suggestedLinkDelayMs = SuggestedLinkDelay(lateAnswerMs_);
        if (status.suggestedLinkDelayMs <= linkDelayMs_) // waited for already: nothing to offer
            status.lateAnswerMs = status.suggestedLinkDelayMs = 0;
        lateAnswerMs_ = 0;
    }
    if (deviceGone_) {
        transport_.Close();
        deviceGone_ = false;
        answerMayFollow_ = false;
        status.state = LineState::Closed;
        status.vanished = true;
        const std::lock_guard guard(statusMutex_);
        failureReason_ = lostReason_;
    } else if (received == Received::Answer) {
        status.state = LineState::Answering;
        status.failuresInRow = 0;
    } else {
        const LineState state = received == Received::Damaged ? LineState::Garbled : LineState::NotAnswering;
        // The count runs on across both kinds of failure: answers missed since the last good one.
        status.state = state;
        ++status.failuresInRow;
    }
    SetStatus(status);
}
