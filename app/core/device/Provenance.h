// Where the values of each group of the data image came from: read from the connected controller,
// entered by the engineer, opened from a profile, or carried over from the settings file of an earlier
// run (or the program's defaults). A write asks before it sends a group that is none of the first three,
// since such values may belong to another controller; a read that fails part way leaves its groups
// marked as not read. Plain data and functions; no widgets.
#pragma once

#include "LoopParams.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class IniFile;

// The groups, each written and stored as one: identity (serial number, password, network address,
// comment), holidays, sensor corrections with flow scales, and per loop its parameter set (with the
// relays), return-water curve and weekly schedule.
enum class ImageGroup : int { Identity, Holidays, Corrections, LoopParams, LoopCurve, LoopSchedule };

struct GroupId {
    ImageGroup group;
    int loop = 0; // for the loop groups
    bool operator==(const GroupId &) const = default;
};

// The three groups of a loop, in the order a loop write sends them.
std::array<GroupId, 3> LoopGroups(int loop);
// Every group, general ones first.
std::vector<GroupId> AllGroups();
// The engineer's name of a group: "Праздничные дни", "Параметры контура 2".
QString GroupName(GroupId id);

enum class ValueSource {
    Defaults,     // the program's defaults: the settings file lacked the group
    SettingsFile, // the settings file of an earlier run
    Read,         // read from the controller
    Entered,      // typed or chosen by the engineer
    Opened,       // opened from a profile
};

class ImageProvenance {
  public:
    ImageProvenance();

    // At start: groups the settings file holds are carried from it (naming the controller whose serial
    // number it keeps), the others are defaults.
    void CarryFromSettings(const IniFile &ini);
    // A port was opened (the device or network port, as the line names it): what was read before may
    // come from another controller.
    void NewConnection(const QString &line = {});
    // The serial number just read from the connected controller. Groups read from the controller of
    // that serial number on the same line before it was opened again (another rate chosen, the port
    // chosen again) count as read on this connection once more.
    void SetConnectedSerial(std::uint16_t serial);

    void MarkRead(GroupId id);
    // A read that did not refresh the group: its values stay as they were, shown as not read.
    void MarkReadFailed(GroupId id);
    void MarkEntered(GroupId id);
    // The groups a profile held (ProfileContents::Groups).
    void MarkOpened(const std::vector<GroupId> &groups);
    // Restored from the settings file as it was read at start.
    void MarkCarried(GroupId id);

    // Read from the controller on this connection, entered or opened: safe to send without asking.
    bool Seen(GroupId id) const;
    // The last read of the group failed and nothing has replaced its values since.
    bool NotRead(GroupId id) const;
    // Where the group's values come from, for the question before a write: "из файла настроек
    // (регулятор 3126)".
    QString Origin(GroupId id) const;

    // The comment was read or typed: an empty comment never read is never written.
    bool CommentKnown() const { return commentKnown_; }
    void SetCommentKnown() { commentKnown_ = true; }

  private:
    struct GroupOrigin {
        ValueSource source = ValueSource::Defaults;
        std::optional<std::uint16_t> serial; // the controller the values belong to, where known
        std::uint64_t connection = 0;        // the connection a read was made on
        QString line;                        // the line of that connection
        bool readFailed = false;
    };
    GroupOrigin &At(GroupId id);
    const GroupOrigin &At(GroupId id) const;
    void Set(GroupId id, ValueSource source);

    std::array<GroupOrigin, 3 + 3 * kLoopCount> groups_{};
    std::uint64_t connection_ = 0;
    QString line_; // of the connection
    std::optional<std::uint16_t> connectedSerial_;
    bool commentKnown_ = false;
};

// Of the groups a write would send, those that were not seen (read on this connection, entered or
// opened).
std::vector<GroupId> UnseenGroups(const ImageProvenance &provenance, const std::vector<GroupId> &groups);
// The question before writing them: one line per group with its origin, then "Записать?".
QString UnseenWriteQuestion(const ImageProvenance &provenance, const std::vector<GroupId> &unseen);
// "Праздничные дни, параметры контура 1": the groups named in a status text.
QString GroupList(const std::vector<GroupId> &groups);
bool Contains(const std::vector<GroupId> &groups, GroupId id);
