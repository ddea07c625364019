// Before a profile goes to a controller: the reads that fetch what a profile holds from the controller,
// and the list of keys whose values differ between the controller and the profile. Plain functions
// over two copies of the data image; nothing here writes to the controller.
#pragma once

#include "ComData.h"
#include "Profile.h"
#include "Transfer.h"

#include <QString>
#include <array>
#include <functional>
#include <vector>

class SerialLine;

// The part of the data image a profile holds: the general data and the three loops.
struct SiteSettings {
    GeneralData general;
    std::array<LoopRecord, kLoopCount> loops{};
};

// One transfer of a profile operation, named for the engineer.
struct TransferStep {
    QString name;
    std::function<TransferResult()> run;
};

// The reads that fill site with the controller's settings: the general data (identity, holidays,
// temperature corrections, flow scales) and each loop. With held, only what that profile holds: the
// general data when it holds any general group, and its loops. The steps refer to site.
std::vector<TransferStep> ProfileReadSteps(SerialLine &line, SiteSettings &site,
                                           const ProfileContents *held = nullptr);

// A key whose value differs, with the texts the pages show for both sides.
struct ProfileDifference {
    QString section; // the page or grid the value is on: "Общие данные", "Контур 1: ..."
    QString caption; // the grid's or field's caption, else the key's name
    QString controllerText; // in the user's number format
    QString profileText;
    bool operator==(const ProfileDifference &) const = default;
};

// Every key that held names in the profile whose value in controller differs from profile, in the
// order of the pages. Nothing when they agree.
std::vector<ProfileDifference> CompareProfile(const SiteSettings &controller, const SiteSettings &profile,
                                              const ProfileContents &held);
