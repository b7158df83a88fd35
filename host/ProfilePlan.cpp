/*
 * Decides for each profile adapter whether its board takes all of its entries or none, and turns
 * the result into messages and counts. PlanProfile matches adapters to boards and hands each match
 * with a readable zone table to Check, which fills in either the writes or the misfits. Nothing
 * here touches a board: the caller carries out the writes and marks each one applied or failed in
 * the same plan. CountLoad and LoadOutcomeOf read those marks, so their answers hold only once the
 * writes are done.
 */
#include "host/ProfilePlan.h"

#include "host/AdapterText.h"
#include "host/ZoneControlJson.h"

namespace kx {

namespace {

std::string Count(size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

std::string BoardText(const AdapterPlan& a) { return "adapter " + std::to_string(a.adapter) + " (" + PciText(a.pci) + ")"; }

// Every entry of the profile adapter against the board's zone table; the
// misfits, or every entry as a write when there is none.
void Check(const ProfileAdapter& from, const PlanBoard& board, AdapterPlan* plan) {
    const size_t count = board.zoneTypes.size();
    for (size_t i = 0; i < from.zones.size(); ++i) {
        const ProfileZone& z = from.zones[i];
        const std::string at = "adapters[" + std::to_string(plan->profileAdapter) + "].zones[" + std::to_string(i) + "]: ";
        // The range test comes first because the type test indexes zoneTypes with z.zone. On a
        // board with 2 zones, zone 2 is already a misfit.
        if (z.zone >= count)
            plan->misfits.push_back(at + "zone " + std::to_string(z.zone) + ", but " + BoardText(*plan) + " has " +
                                    Count(count, "zone", "zones"));
        else if (board.zoneTypes[z.zone] != z.type)
            plan->misfits.push_back(at + "zone " + std::to_string(z.zone) + " of " + BoardText(*plan) + " is " +
                                    ZoneTypeText(board.zoneTypes[z.zone]) + ", the profile's is " + ZoneTypeText(z.type));
        else
            plan->writes.push_back({z.zone, z.type, z.control, false, std::nullopt});
    }
    // An adapter without entries has no misfit either, so it ends as Write with nothing to write,
    // and its effect is still taken over.
    if (plan->misfits.empty()) {
        plan->verdict = AdapterVerdict::Write;
        plan->effect = from.effect;
    } else {
        plan->verdict = AdapterVerdict::Misfit;
        // Entries that fit were collected before a later misfit was known. With three entries and
        // one of the wrong type, the two good writes are dropped here, which keeps the board all
        // or nothing.
        plan->writes.clear();
    }
}

}  // namespace

std::vector<uint32_t> ZoneTypesOf(const ILLUM_ZONE_INFO* zones, uint32_t count) {
    std::vector<uint32_t> types;
    // A count above ILLUM_MAX_ZONES is cut down to it. The table passed in must hold at least the
    // smaller of the two numbers.
    for (uint32_t z = 0; z < count && z < ILLUM_MAX_ZONES; ++z) types.push_back(zones[z].zoneType);
    return types;
}

std::vector<uint32_t> ZoneTypesOf(const ILLUM_ZONES_INFO& info) { return ZoneTypesOf(info.zones, info.zoneCount); }

ProfilePlan PlanProfile(const Profile& profile, const std::vector<PlanBoard>& boards) {
    std::vector<ProfileCandidate> candidates;
    // Boards whose zone table could not be read are candidates too, so a profile adapter that
    // lands on one is reported as ReadFailed and not as Missing.
    for (const PlanBoard& b : boards) candidates.push_back({b.adapter, b.key});
    const std::vector<ProfileMatch> matches = MatchProfile(profile, candidates);

    ProfilePlan plan;
    for (size_t p = 0; p < profile.adapters.size(); ++p) {
        const ProfileAdapter& from = profile.adapters[p];
        AdapterPlan a;
        a.profileAdapter = p;
        a.key = from.key;
        a.entries = from.zones.size();
        const PlanBoard* board = nullptr;
        // A match carries the adapter's inventory index, which need not be its position in
        // `boards`, hence the search. An index of -1 leaves `board` null, and the plan entry then
        // keeps its default verdict, Missing.
        for (const PlanBoard& b : boards)
            if (matches[p].index >= 0 && b.adapter == matches[p].index) board = &b;
        if (board == nullptr) {
            plan.adapters.push_back(std::move(a));
            continue;
        }
        a.adapter = board->adapter;
        a.pci = board->key.pci;
        a.byIdsOnly = matches[p].byIdsOnly;
        if (a.byIdsOnly)
            plan.warnings.push_back("profile adapter " + KeyText(from.key) + " is taken for adapter " +
                                    std::to_string(board->adapter) + " at " + PciText(board->key.pci) +
                                    " (same IDs, another PCI location)");
        if (board->readFailed) {
            a.verdict = AdapterVerdict::ReadFailed;
            a.readFailed = board->readFailed;
        } else {
            // Check names the board in its misfit texts, so `adapter` and `pci` have to be filled
            // in before this call.
            Check(from, *board, &a);
        }
        plan.adapters.push_back(std::move(a));
    }
    return plan;
}

std::string RefusalText(const AdapterPlan& a) {
    switch (a.verdict) {
    case AdapterVerdict::Write: return "";
    case AdapterVerdict::Missing: return "no such NVIDIA adapter in this machine";
    case AdapterVerdict::ReadFailed: return a.readFailed ? a.readFailed->message : "its zones could not be read";
    case AdapterVerdict::Misfit: break;
    }
    return Count(a.misfits.size(), "entry does", "entries do") + " not fit " + BoardText(a) + "; nothing was written to it";
}

std::vector<std::string> RefusalLines(const AdapterPlan& adapter) {
    std::vector<std::string> lines{"not applied: " + KeyText(adapter.key) + ": " + RefusalText(adapter)};
    for (const std::string& misfit : adapter.misfits) lines.push_back("  " + misfit);
    return lines;
}

std::string FailedWriteLine(const AdapterPlan& adapter, const PlannedWrite& write) {
    // A write with no recorded failure still gives a complete line, ending in "not written".
    return "not applied: " + KeyText(adapter.key) + " zone " + std::to_string(write.zone) + ": " +
           (write.failed ? write.failed->message : std::string("not written"));
}

std::string EffectLeftOutLine(const AdapterPlan& adapter) {
    const char* name = adapter.effect ? EffectDisplayName(adapter.effect->effect.kind) : "effect";
    return BoardText(adapter) + " holds a " + name +
           ", which only the running service draws (kxillum serve); its zones have the profile's still frame";
}

LoadCounts CountLoad(const ProfilePlan& plan) {
    LoadCounts counts;
    // An unreadable board of 4 entries and one failed write elsewhere make libraryFailed 5.
    // Entries of Missing and Misfit adapters are in `entries` but not in libraryFailed.
    // firstFailure points into the plan, so the counts must not be used after the plan is gone or
    // its vectors have changed.
    auto failedBy = [&](const LibraryFailure& failure, size_t entries) {
        counts.libraryFailed += entries;
        if (counts.firstFailure == nullptr) counts.firstFailure = &failure;
    };
    for (const AdapterPlan& a : plan.adapters) {
        counts.entries += a.entries;
        if (a.verdict != AdapterVerdict::Write) ++counts.leftOut;
        if (a.readFailed) failedBy(*a.readFailed, a.entries);
        for (const PlannedWrite& w : a.writes) {
            if (w.applied) ++counts.applied;
            if (w.failed) failedBy(*w.failed, 1);
        }
    }
    return counts;
}

LoadOutcome LoadOutcomeOf(const ProfilePlan& plan) {
    const LoadCounts counts = CountLoad(plan);
    // A board of no entries left out is still a part of the profile not applied.
    if (counts.applied == counts.entries && counts.leftOut == 0) return LoadOutcome::Applied;
    // With 3 of 5 entries applied this is PartlyApplied. A profile whose only adapter has no
    // entries and is Missing gets here with 0 of 0 and is NothingApplied.
    return counts.applied == 0 ? LoadOutcome::NothingApplied : LoadOutcome::PartlyApplied;
}

const char* LoadOutcomeName(LoadOutcome outcome) {
    switch (outcome) {
    case LoadOutcome::PartlyApplied: return "partlyApplied";
    case LoadOutcome::NothingApplied: return "nothingApplied";
    case LoadOutcome::Applied: break;
    }
    return "applied";
}


}  // namespace kx
