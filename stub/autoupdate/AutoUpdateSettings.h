#pragma once
// The auto-update agent's settings: the ORIGINAL file (the installed program, the agent's
// schedule, the texts it shows) and the INFO file (the newest version on the update server),
// two INI files beside the running executable, and the eight transient settings that win over
// the INFO file's flags. Every value is read anew at each use; nothing is cached.
//
// Portable: the INI files and the clock come in through IniStore and AgentClock, so the rules
// (types, defaults, transient slots, shadow keys) are tested on the host.
#include <array>
#include <cstdint>
#include <string>

class TGFileInfo;

namespace autoupdate {

// The profile functions: Read gives fallback for a missing key (and for an empty value).
class IniStore {
 public:
  virtual ~IniStore() = default;
  virtual std::string Read(const std::string& file, const std::string& section, const std::string& key,
                           const std::string& fallback) = 0;
  virtual bool Write(const std::string& file, const std::string& section, const std::string& key,
                     const std::string& value) = 0;
};

// The local date and time as a day count with fraction, day 0 being 30 December 1899.
class AgentClock {
 public:
  virtual ~AgentClock() = default;
  virtual double NowDateTime() = 0;
};

// The agent clock: a local date-time as seconds since 1899-12-30 00:00, rounded.
std::int64_t SecondsFromDateTime(double dateTime);
// The "__" shadow form of an agent-clock time: 05-MAR-2018 14:03:59.
std::string ShadowText(std::int64_t seconds);

// ---- Value types -------------------------------------------------------------------------------
// A signed decimal 64-bit number (outer blanks allowed); fallback when the text is not one.
std::int64_t IntegerValue(const std::string& text, std::int64_t fallback);
// The low 32 bits, signed.
std::int32_t Int32Value(std::int64_t value);
// True only for exactly "1".
bool FlagValue(const std::string& text);

// ---- Transient settings --------------------------------------------------------------------------
// Eight one-byte values that win over the INFO file where they are set: 255 means "not set,
// read the file", 1 means true, anything else false. Text form: "|" + the eight decimal values,
// each followed by "|".
class TransientSettings {
 public:
  static constexpr int kSlots = 8;
  static constexpr std::uint8_t kUnset = 255;
  // Slots in order.
  static constexpr int kAskBeforeProbe = 0;
  static constexpr int kRequestConfirmationBeforeDownload = 1;
  static constexpr int kRequestConfirmationBeforeInstall = 2;
  static constexpr int kBackgroundUpdate = 3;
  static constexpr int kInformFinish = 4;
  static constexpr int kRestartProcess = 5;
  static constexpr int kRequestConfirmationBeforeDownloadForce = 6;
  static constexpr int kRequestConfirmationBeforeInstallForce = 7;

  TransientSettings() { slots_.fill(kUnset); }
  std::uint8_t Get(int slot) const { return InRange(slot) ? slots_[static_cast<std::size_t>(slot)] : kUnset; }
  // Keeps the low byte of value; a slot outside 0..7 is ignored.
  void Set(int slot, std::int64_t value);
  // The flag a slot gives: the file's flag while unset, else whether the slot holds 1.
  bool Override(int slot, bool fileFlag) const;

  std::string ToText() const;
  // Each field that is a decimal integer sets its slot (low byte); any other field, and every
  // field beyond the text's end, leaves its slot as it was.
  void FromText(const std::string& text);

 private:
  static bool InRange(int slot) { return slot >= 0 && slot < kSlots; }
  std::array<std::uint8_t, kSlots> slots_{};
};

// The switch that hands a transient-settings list to the agent copy.
constexpr const char* kTransientSwitch = "/TRANSIENTx=";
// Applies the "/TRANSIENTx=" list of an arguments text, when it has one.
void ApplyTransientSwitch(TransientSettings& transient, const std::string& arguments);

// ---- File names ------------------------------------------------------------------------------------
struct SettingsFiles {
  std::string info;      // folder + InfoFileName()
  std::string original;  // folder + OriginalFileName()
};
// The two files beside the executable, named by the package's info list (item 1).
SettingsFiles SettingsFilesFor(const std::string& exeFolder, const TGFileInfo& package);

// ---- Keys ------------------------------------------------------------------------------------------
enum class SettingsFile { Original, Info };

struct IntegerKey {
  SettingsFile file;
  const char* section;
  const char* name;
  std::int64_t fallback;
};
struct TextKey {
  SettingsFile file;
  const char* section;
  const char* name;
  const char* fallback;
};
struct FlagKey {
  const char* name;  // always [NewSetup] of the INFO file, default "0"
  int slot;          // transient slot, or -1
};

namespace keys {
// ORIGINAL file
constexpr IntegerKey kProbeSecondsInterval{SettingsFile::Original, "OriginalSetup", "ProbeSecondsInterval", 0};
constexpr IntegerKey kProbeSecondsLast{SettingsFile::Original, "OriginalSetup", "ProbeSecondsLast", 0};
constexpr IntegerKey kReAskSecondsInterval{SettingsFile::Original, "OriginalSetup", "ReAskSecondsInterval", 0};
constexpr IntegerKey kReAskSecondsLast{SettingsFile::Original, "OriginalSetup", "ReAskSecondsLast", 0};
constexpr IntegerKey kVersionOriginal{SettingsFile::Original, "OriginalSetup", "VersionOriginal", 0};  // int32
constexpr IntegerKey kOriginalStamp{SettingsFile::Original, "OriginalSetup", "Stamp", 0};             // int32
// The highest VersionNew that a signed INFO file announced (kept only by agents with a key).
constexpr IntegerKey kHighestSignedVersionNew{SettingsFile::Original, "OriginalSetup", "HighestSignedVersionNew",
                                              0};  // int32
constexpr TextKey kOriginalProgramName{SettingsFile::Original, "OriginalSetup", "ProgramName", ""};
constexpr TextKey kTargetDir{SettingsFile::Original, "Directories", "TargetDir", ""};
constexpr TextKey kSharedDir{SettingsFile::Original, "Directories", "SharedDir", ""};
constexpr TextKey kAuxiliaryDir{SettingsFile::Original, "Directories", "AuxiliaryDir", ""};
constexpr TextKey kStartUpLink{SettingsFile::Original, "UnInstall", "StartUpLink", ""};
constexpr TextKey kCheckforNewUpdateLink{SettingsFile::Original, "UnInstall", "CheckforNewUpdateLink", ""};
constexpr TextKey kBtnText{SettingsFile::Original, "MsgBox", "BtnText", "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|"};
constexpr TextKey kErrorTitle{SettingsFile::Original, "MsgBox", "Error", "Error"};
constexpr TextKey kConfirmTitle{SettingsFile::Original, "MsgBox", "Confirm", "Confirm"};
constexpr TextKey kAttentionTitle{SettingsFile::Original, "MsgBox", "Attention", "Attention"};
constexpr IntegerKey kCharSet{SettingsFile::Original, "MsgBox", "CharSet", 0};    // int32
constexpr TextKey kFontName{SettingsFile::Original, "MsgBox", "FontName", "Tahoma"};
constexpr IntegerKey kFontSize{SettingsFile::Original, "MsgBox", "FontSize", 8};  // int32
constexpr const char* kAutoUpdateSection = "AutoUpdate";
constexpr const char* kShadowPrefix = "__";

// INFO file
constexpr TextKey kDownloadUrlUpdate{SettingsFile::Info, "NewSetup", "DownloadURL_UPDATE", ""};
constexpr TextKey kNameOfUpdateFile{SettingsFile::Info, "NewSetup", "NameOfUpdateFile", ""};
constexpr IntegerKey kSizeOfUpdateFile{SettingsFile::Info, "NewSetup", "SizeOfUpdateFile", 0};  // int32
// Optional: the SHA-256 (64 hex digits) that binds the package to this (signed) INFO file.
constexpr TextKey kSha256OfUpdateFile{SettingsFile::Info, "NewSetup", "SHA256OfUpdateFile", ""};
// The product the offer is for: the package token as the update package stores it (scrambled).
constexpr TextKey kProductToken{SettingsFile::Info, "NewSetup", "ProductToken", ""};
constexpr FlagKey kRequestConfirmationBeforeDownload{"RequestConfirmationBeforeDownload",
                                       TransientSettings::kRequestConfirmationBeforeDownload};
constexpr FlagKey kRequestConfirmationBeforeDownloadForce{"RequestConfirmationBeforeDownloadForce",
                                       TransientSettings::kRequestConfirmationBeforeDownloadForce};
constexpr FlagKey kRequestConfirmationBeforeInstall{"RequestConfirmationBeforeInstall",
                                       TransientSettings::kRequestConfirmationBeforeInstall};
constexpr FlagKey kRequestConfirmationBeforeInstallForce{"RequestConfirmationBeforeInstallForce",
                                       TransientSettings::kRequestConfirmationBeforeInstallForce};
constexpr FlagKey kBackgroundUpdate{"BackgroundUpdate",
                                       TransientSettings::kBackgroundUpdate};
constexpr TextKey kShutDownMethod{SettingsFile::Info, "NewSetup", "ShutDownMethod", ""};
constexpr FlagKey kRestartProcess{"RestartProcess",
                                       TransientSettings::kRestartProcess};
constexpr FlagKey kInformFinish{"InformFinish",
                                       TransientSettings::kInformFinish};
constexpr TextKey kRunningProcess{SettingsFile::Info, "NewSetup", "RunningProcess", ""};
constexpr TextKey kInfoProgramName{SettingsFile::Info, "NewSetup", "ProgramName", ""};
constexpr IntegerKey kVersionNew{SettingsFile::Info, "NewSetup", "VersionNew", 0};  // int32
constexpr IntegerKey kInfoStamp{SettingsFile::Info, "NewSetup", "Stamp", 0};        // int32
constexpr TextKey kValidVersions{SettingsFile::Info, "NewSetup", "ValidVersions", ""};
constexpr FlagKey kRemoveStartUpShortcut{"RemoveStartUpShortcut", -1};
constexpr FlagKey kRemoveCheckForNewUpdateShortcut{"RemoveCheckForNewUpdateShortcut", -1};
constexpr IntegerKey kAutoInform{SettingsFile::Info, "General", "AutoInform", 0};
constexpr TextKey kDownloadUrlInform{SettingsFile::Info, "AutoInform", "DownloadURL_INFORM", ""};
constexpr TextKey kNameOfInformFile{SettingsFile::Info, "AutoInform", "NameOfInformFile", ""};
constexpr IntegerKey kSizeOfInformFile{SettingsFile::Info, "AutoInform", "SizeOfInformFile", 0};  // int32
constexpr TextKey kSha256OfInformFile{SettingsFile::Info, "AutoInform", "SHA256OfInformFile", ""};
constexpr IntegerKey kAutoInformW{SettingsFile::Info, "AutoInform", "AutoInformW", 360};          // int32
constexpr IntegerKey kAutoInformH{SettingsFile::Info, "AutoInform", "AutoInformH", 360};          // int32
constexpr const char* kNewSetupSection = "NewSetup";
}  // namespace keys

// The built-in default of an [AutoUpdate] text ("s3" ... "s35"); empty for the others.
std::string DefaultAutoUpdateText(const std::string& key);

// ---- Accessors -----------------------------------------------------------------------------------
class AutoUpdateSettings {
 public:
  AutoUpdateSettings(IniStore& ini, AgentClock& clock, TransientSettings& transient, SettingsFiles files)
      : ini_(ini), clock_(clock), transient_(transient), files_(std::move(files)) {}

  const SettingsFiles& Files() const { return files_; }
  TransientSettings& Transient() { return transient_; }
  const TransientSettings& Transient() const { return transient_; }
  // The agent clock now.
  std::int64_t NowSeconds() const;

  // Generic typed reads.
  std::int64_t ReadInteger(const IntegerKey& key) const;
  std::int32_t ReadInt32(const IntegerKey& key) const { return Int32Value(ReadInteger(key)); }
  std::string ReadText(const TextKey& key) const;
  // A flag with a transient slot looks at the slot first.
  bool ReadFlag(const FlagKey& key) const;

  // ORIGINAL file
  std::int64_t ReadProbeSecondsInterval() const { return ReadInteger(keys::kProbeSecondsInterval); }
  std::int64_t ReadProbeSecondsLast() const { return ReadInteger(keys::kProbeSecondsLast); }
  std::int64_t ReadReAskSecondsInterval() const { return ReadInteger(keys::kReAskSecondsInterval); }
  std::int64_t ReadReAskSecondsLast() const { return ReadInteger(keys::kReAskSecondsLast); }
  std::int32_t ReadVersionOriginal() const { return ReadInt32(keys::kVersionOriginal); }
  std::int32_t ReadOriginalStamp() const { return ReadInt32(keys::kOriginalStamp); }
  std::int32_t ReadHighestSignedVersionNew() const { return ReadInt32(keys::kHighestSignedVersionNew); }
  std::string ReadOriginalProgramName() const { return ReadText(keys::kOriginalProgramName); }
  std::string ReadTargetDir() const { return ReadText(keys::kTargetDir); }
  std::string ReadSharedDir() const { return ReadText(keys::kSharedDir); }
  std::string ReadAuxiliaryDir() const { return ReadText(keys::kAuxiliaryDir); }
  std::string ReadStartUpLink() const { return ReadText(keys::kStartUpLink); }
  std::string ReadCheckforNewUpdateLink() const { return ReadText(keys::kCheckforNewUpdateLink); }
  std::string ReadBtnText() const { return ReadText(keys::kBtnText); }
  std::string ReadErrorTitle() const { return ReadText(keys::kErrorTitle); }
  std::string ReadConfirmTitle() const { return ReadText(keys::kConfirmTitle); }
  std::string ReadAttentionTitle() const { return ReadText(keys::kAttentionTitle); }
  std::int32_t ReadCharSet() const { return ReadInt32(keys::kCharSet); }
  std::string ReadFontName() const { return ReadText(keys::kFontName); }
  std::int32_t ReadFontSize() const { return ReadInt32(keys::kFontSize); }
  // [AutoUpdate] of the ORIGINAL file.
  std::string ReadAutoUpdateText(const std::string& key, const std::string& fallback) const;
  // The same with the built-in default of that key.
  std::string ReadAutoUpdateText(const std::string& key) const;

  void WriteProbeSecondsInterval(std::int64_t seconds) { WriteInteger(keys::kProbeSecondsInterval, seconds); }
  void WriteReAskSecondsInterval(std::int64_t seconds) { WriteInteger(keys::kReAskSecondsInterval, seconds); }
  // These two write the key, then its "__" shadow.
  void WriteProbeSecondsLast(std::int64_t seconds) { WriteTimeWithShadow(keys::kProbeSecondsLast, seconds); }
  void WriteReAskSecondsLast(std::int64_t seconds) { WriteTimeWithShadow(keys::kReAskSecondsLast, seconds); }
  void WriteVersionOriginal(std::int64_t version) { WriteInteger(keys::kVersionOriginal, version); }
  void WriteOriginalStamp(std::int64_t stamp) { WriteInteger(keys::kOriginalStamp, stamp); }
  void WriteHighestSignedVersionNew(std::int64_t version) { WriteInteger(keys::kHighestSignedVersionNew, version); }

  // INFO file
  std::string ReadDownloadUrlUpdate() const { return ReadText(keys::kDownloadUrlUpdate); }
  std::string ReadNameOfUpdateFile() const { return ReadText(keys::kNameOfUpdateFile); }
  std::int32_t ReadSizeOfUpdateFile() const { return ReadInt32(keys::kSizeOfUpdateFile); }
  std::string ReadSha256OfUpdateFile() const { return ReadText(keys::kSha256OfUpdateFile); }
  std::string ReadProductToken() const { return ReadText(keys::kProductToken); }
  bool ReadRequestConfirmationBeforeDownload() const { return ReadFlag(keys::kRequestConfirmationBeforeDownload); }
  bool ReadRequestConfirmationBeforeDownloadForce() const {
    return ReadFlag(keys::kRequestConfirmationBeforeDownloadForce);
  }
  bool ReadRequestConfirmationBeforeInstall() const { return ReadFlag(keys::kRequestConfirmationBeforeInstall); }
  bool ReadRequestConfirmationBeforeInstallForce() const {
    return ReadFlag(keys::kRequestConfirmationBeforeInstallForce);
  }
  bool ReadBackgroundUpdate() const { return ReadFlag(keys::kBackgroundUpdate); }
  std::string ReadShutDownMethod() const { return ReadText(keys::kShutDownMethod); }
  bool ReadRestartProcess() const { return ReadFlag(keys::kRestartProcess); }
  bool ReadInformFinish() const { return ReadFlag(keys::kInformFinish); }
  std::string ReadRunningProcess() const { return ReadText(keys::kRunningProcess); }
  std::string ReadInfoProgramName() const { return ReadText(keys::kInfoProgramName); }
  std::int32_t ReadVersionNew() const { return ReadInt32(keys::kVersionNew); }
  std::int32_t ReadInfoStamp() const { return ReadInt32(keys::kInfoStamp); }
  std::string ReadValidVersions() const { return ReadText(keys::kValidVersions); }
  bool ReadRemoveStartUpShortcut() const { return ReadFlag(keys::kRemoveStartUpShortcut); }
  bool ReadRemoveCheckForNewUpdateShortcut() const { return ReadFlag(keys::kRemoveCheckForNewUpdateShortcut); }
  std::int64_t ReadAutoInform() const { return ReadInteger(keys::kAutoInform); }
  std::string ReadDownloadUrlInform() const { return ReadText(keys::kDownloadUrlInform); }
  std::string ReadNameOfInformFile() const { return ReadText(keys::kNameOfInformFile); }
  std::int32_t ReadSizeOfInformFile() const { return ReadInt32(keys::kSizeOfInformFile); }
  std::string ReadSha256OfInformFile() const { return ReadText(keys::kSha256OfInformFile); }
  std::int32_t ReadAutoInformW() const { return ReadInt32(keys::kAutoInformW); }
  std::int32_t ReadAutoInformH() const { return ReadInt32(keys::kAutoInformH); }

  // The transient slots 0..7 (AskBeforeProbe counts as false while unset).
  bool AskBeforeProbe() const { return transient_.Get(TransientSettings::kAskBeforeProbe) == 1; }
  std::string TransientSettingsToText() const { return transient_.ToText(); }
  void TransientSettingsFromText(const std::string& text) { transient_.FromText(text); }

 private:
  const std::string& PathOf(SettingsFile file) const {
    return file == SettingsFile::Original ? files_.original : files_.info;
  }
  void WriteInteger(const IntegerKey& key, std::int64_t value);
  void WriteTimeWithShadow(const IntegerKey& key, std::int64_t seconds);

  IniStore& ini_;
  AgentClock& clock_;
  TransientSettings& transient_;
  SettingsFiles files_;
};

}  // namespace autoupdate
