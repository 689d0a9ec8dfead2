/*
 * Takes over the general-parameter dialog's record in stages. The fields that are harmless online
 * come first. Then, with the user's consent to going offline, the whole record is taken and both
 * channels are reset. Finally the state may move to a new data directory. MoveDataDirectory closes
 * the log and saves the settings in the old directory, switches the directory, then reloads
 * settings, names, language, telegrams and parameters and reopens the log. The steps' callbacks
 * let the window take itself offline and refresh after a move.
 */
#include "app/generalparams.h"

#include <cstring>

#include "app/startup.h"
#include "app/statefiles.h"
#include "foundation/paths.h"
#include "foundation/textnumbers.h"
#include "link/channelparams.h"
#include "log/filter.h"
#include "log/logstore.h"
#include "send/sendcore.h"

namespace mv {

namespace {
// Compares the raw bytes of the two records, so it reports equal only when every byte matches, not
// just the named fields.
bool SameRecord(const T_AllgPar& a, const T_AllgPar& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

GeneralOutcome ApplyGeneralParams(AppState& st, const T_AllgPar& copyIn, const std::string& dirIn,
                                  const GeneralParamsSteps& steps) {
    T_AllgPar copy = copyIn;
    const std::string dir = WithSlash(dirIn);
    // This is an exact string comparison after a slash is appended, so another spelling of the
    // same directory is treated as a move.
    const bool sameDir = dir == st.av.DataDir;
    // What applies at once, even online.
    st.ap.ilo = copy.ilo;
    // These fields are copied early only when the directory stays the same. When the record then
    // matches st.ap in full, nothing else changed and no offline step is needed.
    if (sameDir) {
        st.ap.transTimeout = copy.transTimeout;
        st.ap.callMode = copy.callMode;
        // The disturbance-record options (the reserved word after the call mode) touch no line.
        if (st.ap.res2 != copy.res2) st.av.parasav = true;
        st.ap.res2 = copy.res2;
        if (SameRecord(copy, st.ap)) return GeneralOutcome::AtOnce;
    }
    // The user is asked only while online. Any answer but Yes cancels, leaving only the fields
    // already taken above.
    if (steps.online && st.host.Ask(st.Text(txt::general::kGoOffline), false) != Answer::Yes)
        return GeneralOutcome::Cancelled;
    st.av.parasav = true;
    if (steps.goOffline) steps.goOffline();
    // The old size is kept so that refusing the log reset can restore it after the whole record
    // has been taken.
    const int32_t oldSize = st.ap.maxLog;
    st.ap = copy;
    if (st.ap.maxLog != oldSize) {
        if (st.host.Ask(st.Text(txt::general::kLogSize), false) == Answer::Yes) {
            if (st.logstore) st.logstore->ResetLog();
        } else {
            st.ap.maxLog = oldSize;
        }
    }
    for (int ch = 0; ch < 2; ++ch) ResetChannel(st, ch);
    Normalise(st.ap.ofil);
    Normalise(st.ap.lfil);
    // The new directory is checked only after the record has been applied. So NotWritable leaves
    // the new parameters in force while the state remains in the old directory.
    if (sameDir) return GeneralOutcome::Applied;
    if (!IsWritableDirectory(dir)) {
        st.host.Message(MsgKind::Error, st.Text(txt::start::kDirNotWritable1) + dir + st.Text(txt::start::kDirNotWritable2) + "\n" +
                                            st.Text(txt::start::kDirNotWritable3));
        return GeneralOutcome::NotWritable;
    }
    MoveDataDirectory(st, dir);
    if (steps.afterMove) steps.afterMove();
    return GeneralOutcome::Moved;
}

void MoveDataDirectory(AppState& st, const std::string& dIn) {
    const std::string d = WithSlash(dIn);
    T_AllgVar& av = st.av;
    if (st.logstore) {
        // The online ring is emptied before the log is closed under its name in the old directory.
        st.logstore->ring = OnlineRing{};
        st.logstore->CloseLog(FileName(st, txt::files::kLog));
    }
    if (av.setelisav && st.host.Ask(av.Fmt(txt::general::kSaveParams, {av.dtSeTeLi}), false) == Answer::Yes)
        SaveParameters(st, av.dtSeTeLi);
    av.setelisav = false;
    // The settings are written while DataDir still names the old directory, because FileName
    // builds its paths from DataDir.
    WriteSettings(st);
    av.DataDir = d;
    WriteRegistryDataDir(st, d);
    // The language is remembered so that the texts are reloaded only when the new directory's
    // settings name a different one.
    const int lang = st.set.language;
    // As at start: a damaged settings file there is put aside and said, not
    // silently written over at the end; none there keeps the settings as they are.
    LoadSettings(st, FileName(st, txt::files::kSettings));
    ReadNames(st);
    if (st.set.language != lang) LoadSavedLanguage(st);
    InitTelegrams(st);
    // A parameter file named explicitly is kept; otherwise the default name is taken in the new
    // directory.
    const std::string params = av.dtSeTeLi.empty() ? FileName(st, txt::files::kParams) : av.dtSeTeLi;
    LoadParameters(st, params);
    if (st.logstore) {
        st.logstore->OpenLog(av.dtlog.empty() ? FileName(st, txt::files::kLog) : av.dtlog, false);
        st.logstore->OpenReader();
    }
}

}  // namespace mv
