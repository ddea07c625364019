// A profile: one site's configuration in a file of the settings file's format. It holds the general
// data of the controller ([General] keys such as SerNumber and Holiday0) and the three loop sections,
// never the window's or the port's keys, so one profile serves any computer and any port.
#pragma once

#include "ComData.h"

#include <QString>
#include <QStringList>
#include <vector>

// What a profile held, and so what opening it took over: groups of section "General" (a key without
// its index: "SerNumber", "Holiday", "ThermoCorr"...) and the loop sections ("Params", "BackWater",
// "Schedule").
struct ProfileContents {
    QStringList generalGroups;
    std::array<QStringList, kLoopCount> loopSections;

    bool HasGeneral(const QString &group) const { return generalGroups.contains(group); }
    bool HasLoopSection(int loop, const char *kind) const;
    bool HasLoop(int loop) const { return !loopSections[static_cast<std::size_t>(loop)].isEmpty(); }
    // "общие данные, контур 1": the parts named for the engineer.
    QString Summary() const;
    // The groups of the data image it held, general ones first.
    std::vector<GroupId> Groups() const;
};

// Takes over what the profile holds into general and loops, and only that: a section or group the
// file lacks keeps the value it had. A group of indexed keys (the holidays, the corrections, the scales)
// and a loop section are taken whole or not at all: one that is there but lacks a key, or holds a value
// that is no integer, refuses the whole profile. On failure (no such file, an unreadable one, one too
// large to be a profile, one holding no controller data, a section cut short) general and loops are left
// as they were and error says why, naming the section and key. The guard code of the network-address
// write belongs to the installation, not to a site: general keeps its own.
bool LoadProfile(const QString &path, GeneralData &general, std::array<LoopRecord, kLoopCount> &loops,
                 QString &error, ProfileContents *contents = nullptr);

// Writes a profile atomically: every group, or only those of groups where given (the keys of the others
// are taken out of an existing file, so it never holds values nobody read, entered or opened). Where the
// file exists, its other lines stay as they are. On failure the old file is intact and error says why.
bool SaveProfile(const QString &path, const GeneralData &general,
                 const std::array<LoopRecord, kLoopCount> &loops, QString &error,
                 const std::vector<GroupId> *groups = nullptr);

// The keys of the groups given whose values in the profile lie outside what the engineer could enter,
// each named with its section and range ("[Loop1Params] t_cycle=70000: допустимо 100..6000"); empty when
// none does.
QStringList ProfileValuesOutOfRange(const QString &path, const std::vector<GroupId> &groups);
