// The program texts by number: every text the program shows comes from the
// language files by its number, and each number is named here once, grouped
// by the part of the program that shows it. A text that heads a run of texts
// ("+ type", "1280, 1281") is named by its first; the others are reached from
// it. scripts/check-codes refuses a text number named anywhere else, and a
// second name for a number.
#pragma once

namespace mv::txt {

// ---------------------------------------------------------------- every window

namespace dialog {
inline constexpr int kLangNote = 1;          // the language file's own note (info window)
inline constexpr int kOk = 676, kCancel = 677, kHelp = 678;
inline constexpr int kButtonHint = 502;      // hint of buttons and check boxes
inline constexpr int kStdButtons = 1469;     // standard captions, columns of 10
inline constexpr int kStdTranslated = 1468;  // the same columns translated
inline constexpr int kCut = 1159, kCopy = 1160, kPaste = 1161;
inline constexpr int kClose = 1310;
}  // namespace dialog

// Characters the program takes from the texts.
namespace chars {
inline constexpr int kHexMark = 25;          // marks a hexadecimal number ("$")
inline constexpr int kBits = 27;             // the characters of 0 and 1
inline constexpr int kSeparator = 1172;      // of text files and exports (";")
}  // namespace chars

// ---------------------------------------------------------------- foundation

// The files of the program: name, then its extension in the next text.
namespace files {
inline constexpr int kSettings = 1131;       // 1131/1132
inline constexpr int kLog = 1199;            // 1199/1200
inline constexpr int kLogExt = 1200;
inline constexpr int kParams = 1222;         // 1222/1223
inline constexpr int kParamsExt = 1223;
inline constexpr int kInfExt = 1070;
inline constexpr int kInfDefault = 1071;
inline constexpr int kHelpFile = 1163;       // the help's index page below the program directory
inline constexpr int kTextExt = 1067;        // send and command-response text files
inline constexpr int kTextFilter = 1337;     // their file filter
}  // namespace files

// A file refused before it is read.
namespace filecheck {
inline constexpr int kNotRegular = 1641;     // %s the file
inline constexpr int kTooLarge = 1642;       // %s the file, %s the limit in bytes
inline constexpr int kLineTooLong = 1643;    // %s the file, %s the limit in characters
inline constexpr int kLeadsOutside = 1644;   // %s the file
}  // namespace filecheck

namespace start {
inline constexpr int kOffline = 673;
inline constexpr int kOnline = 674;
inline constexpr int kFileMissing = 883;     // format, the file name
inline constexpr int kBadArgument = 1470;
inline constexpr int kDirNotFirstAbs = 1471;
inline constexpr int kDirNotWritable1 = 1525;
inline constexpr int kDirNotWritable2 = 1526;
inline constexpr int kDirNotWritable3 = 1527;
inline constexpr int kFilesInUse = 1646;     // instance, folder, program, process, instance taken
inline constexpr int kNotCopied = 1700;      // the data directory; then a line per file and its reason
}  // namespace start

// Settings, parameter and names files.
namespace state {
inline constexpr int kParamRead = 1216;      // followed by the file name
inline constexpr int kParamWrite = 1217;     // followed by the file name
inline constexpr int kSettingsAside = 1533;  // %s the file, %s where it went
inline constexpr int kOutsideData = 1534;    // %s the file, %s the data directory
}  // namespace state

// Changes of the general parameters, and leaving a set-up.
namespace general {
inline constexpr int kGoOffline = 1204;      // consent to going offline
inline constexpr int kLogSize = 1328;        // delete the log for the new size?
inline constexpr int kSaveParams = 1134;     // format, the parameter file name
}  // namespace general

// ---------------------------------------------------------------- link

namespace port {
inline constexpr int kBaudList = 657;        // bit rate i is text 657 + i
inline constexpr int kNoPort = 1206;         // first entry of the port list
inline constexpr int kPortEntry = 1207;      // followed by the port number
inline constexpr int kRawNetPort = 1530;     // after a tcp:// port in the list
inline constexpr int kPortFailed = 1208;     // formatted with the port number
inline constexpr int kPortLost = 1537;       // an open port failed; formatted with the port number
inline constexpr int kPortUnusable = 1637;   // after a port of the list that cannot be used now
inline constexpr int kNoConnection = 1650;   // a network port never connected; the port number
inline constexpr int kFunctionNames = 886;   // + channel function (monitor, primary, secondary, free)
inline constexpr int kChannelNames = 1280;   // + channel index: EmSe1, EmSe2
}  // namespace port

// What keeps a serial device from working.
namespace portdiag {
inline constexpr int kMissing = 1116, kNotInGroup = 1117, kGroupNotActive = 1118, kNoPermission = 1119,
                     kHeldBy = 1120, kModemManager = 1121, kBrltty = 1122, kLatency = 1123, kLatencyFix = 1124,
                     kLatencyRule = 1125, kLatencyDone = 1126, kFixLatency = 1366, kNotSerial = 1638;
}  // namespace portdiag

namespace receiver {
// The defined function codes per direction.
inline constexpr int kFcPrimary = 67;
inline constexpr int kFcSecondary = 69;
// The known causes; kCauses + p the causes of the p-th known type.
inline constexpr int kCauses = 1009;
}  // namespace receiver

namespace tick {
inline constexpr int kNoPortConfigured = 1137;
}  // namespace tick

namespace disturb {
inline constexpr int kOverwrite = 1472;
}  // namespace disturb

// ---------------------------------------------------------------- log

namespace log {
inline constexpr int kWriteFailed = 1202;    // followed by the log file name (the main window says it)
inline constexpr int kReadFailed = 1203;
inline constexpr int kRecovered = 1528;      // %s the log
inline constexpr int kPutAside = 1529;       // %s the name, %s where the old file went
inline constexpr int kBlocksSkipped = 1531;  // %s the log, %s how many blocks
inline constexpr int kHeaderDamaged = 1532;  // %s the log
inline constexpr int kHeld = 1645;           // %s the log, %s the program, %s its process
inline constexpr int kMoved = 1647;          // %s the log
inline constexpr int kCtlRebuilt = 1648;     // %s the log
inline constexpr int kTelegramsLost = 1649;  // %s how many
inline constexpr int kBehind = 1651;         // %d blocks waiting, %d the most that may wait
inline constexpr int kCaughtUp = 1652;
inline constexpr int kWaitedForDisk = 1653;  // %d the longest wait in ms
}  // namespace log

// ---------------------------------------------------------------- interpretation

// Names of the ASDU's parts and of its values.
namespace asdu {
inline constexpr int kTypeNames = 70;        // + type; 70 itself: unknown type
inline constexpr int kPrivateRange = 198;    // a type of the private range without a name
inline constexpr int kCauseNames = 200;      // + cause; 200 itself: unknown cause
inline constexpr int kStateNames = 270;      // + DPI/DCO value
inline constexpr int kOv = 274, kEr = 275;   // quality of a measurand
inline constexpr int kIv = 276, kSu = 277, kRes = 278;
inline constexpr int kDow = 279;             // day of week of a time tag
inline constexpr int kSof = 291;             // status of fault
inline constexpr int kDpiNames = 310;        // + DPI 0..3
inline constexpr int kMs = 1229;             // unit after a time in ms
inline constexpr int kTooList = 1370;        // the known types of order as pairs of digits; + 1 + k their names
}  // namespace asdu

// The labels of a telegram's fields ("TYP=", "COT=" ...) in the formatter's lines.
namespace field {
inline constexpr int kFixedLa = 65;
inline constexpr int kCotShort = 269, kTypShort = 288, kFunShort = 289;   // headings of the compact format
inline constexpr int kLa = 280, kScn = 281, kInf = 282, kCot = 283, kTyp = 284, kInfShort = 285, kCa = 286, kFun = 287;
inline constexpr int kFan = 290, kToo = 292, kTov = 293, kAcc = 294, kNof = 295, kNoc = 296, kNoe = 297, kInt = 298;
inline constexpr int kRpv = 299, kRsv = 300, kRfa = 301;
inline constexpr int kNot = 302, kTap = 303, kNdv = 304, kNfe = 305, kSin = 306, kRii = 307, kFc = 308;
inline constexpr int kCtlRes = 384, kPrm = 385, kFcb = 386, kFcv = 387, kAcd = 388, kDfc = 389;   // control field bits
}  // namespace field

// The formatter's lines.
namespace format {
inline constexpr int kFcNamesPrimary = 30;   // + function code of a primary station's frame
inline constexpr int kFcNamesSecondary = 46; // + function code of a secondary station's frame
inline constexpr int kSingleChar = 62;
inline constexpr int kColon = 390;
inline constexpr int kControlField = 392;
inline constexpr int kLink = 406;
inline constexpr int kBitRate = 520;         // %d bit/s
inline constexpr int kSourceCount = 521;     // %s source, %.0n telegrams, %.0n faulty
inline constexpr int kModemLines = 917;      // + line: CTS, DSR, RI, DCD
inline constexpr int kSourceNames = 1175;    // + source (E1, S1, E2, S2); 1175 itself: none
inline constexpr int kStatusTexts = 432;     // + status or event code (StatusTextNr)
}  // namespace format

// Value entry and the pick lists.
namespace values {
inline constexpr int kDigits = 28;           // the digits of a value
inline constexpr int kSigns = 29;            // the characters a value may start with
inline constexpr int kInfoTexts = 1082;      // after the count of information texts
inline constexpr int kPickCaptions = 1166;   // + pick list mode - 1: type, cause, function type, information number
inline constexpr int kInfoNumber = 1169;     // caption of the information numbers of no type
inline constexpr int kPrivateTypes = 1331;   // + type - 128: types 128 and above
inline constexpr int kDisplayOnly = 1330;    // a value that is only shown
inline constexpr int kToo = 1369;            // caption of the types of order
}  // namespace values

namespace infotexts {
inline constexpr int kFunctionTexts = 1090;  // the first 8 function types
inline constexpr int kBadLines = 1267;       // %s file, %d lines, %d faulty, %s the list
inline constexpr int kLines = 1268;          // before each ten line numbers of the list
}  // namespace infotexts

// ---------------------------------------------------------------- view and output

namespace view {
inline constexpr int kEndOfLog = 1191;
inline constexpr int kHeadingNr = 425, kHeadingOf = 427;
// Printouts and exports.
inline constexpr int kPageDate = 428, kPage = 429;
inline constexpr int kEndOfOutput = 1170, kOutputCancelled = 1171;
inline constexpr int kExportHead = 1173;     // the column heads of the export format
inline constexpr int kTargetIsLog = 1315;    // the target is the log file itself
// The mode line of printouts and exports.
inline constexpr int kDisplayMode = 421;     // + 1 online display
inline constexpr int kFilterMode = 1212;     // + 1 filter active
inline constexpr int kFormatNames = 409;     // + output format - 3 (formats 3..7)
inline constexpr int kTimeMode = 407;        // + 1 time column
inline constexpr int kLinkMode = 423;        // + 1 link column
}  // namespace view

namespace colours {
inline constexpr int kQuality = 320;         // + quality bit
inline constexpr int kFontSizes = 1402;      // items in cells of six characters
inline constexpr int kSampleLine = 1407;     // + pair number 1..8
inline constexpr int kTableCaption = 1457;   // + 1 for the table per type
inline constexpr int kTableLabel = 1459;     // + 1 for the table per type
}  // namespace colours

// ---------------------------------------------------------------- sending

namespace send {
inline constexpr int kFileSendTelegram = 395;   // automation file names
inline constexpr int kFileSendList = 396;
inline constexpr int kFileCmdResp = 397;
inline constexpr int kCommandFileMark = 398;
inline constexpr int kLoaded = 399;
inline constexpr int kLineRefused = 400;
inline constexpr int kLineNumber = 401;
inline constexpr int kAskLoadRest = 402;
inline constexpr int kListsLoaded = 403;
inline constexpr int kAskSaveNext = 404;
inline constexpr int kSend = 675;               // the editors' send button
inline constexpr int kTriggerCaption = 864;     // + trigger
inline constexpr int kOffline = 870;
inline constexpr int kLinkDown = 871;
inline constexpr int kFault7 = 873;
inline constexpr int kNoActiveRow = 874;
inline constexpr int kNoPort = 1138;
inline constexpr int kListName = 1187;          // also the list editor's caption
inline constexpr int kTelegram = 1188;          // also the telegram editor's caption
inline constexpr int kCmdResp = 1342;
// Names the shipped demo set-up gives definitions of its own.
inline constexpr int kDemoDisturbanceList = 1686;
inline constexpr int kDemoReclose = 1687;
inline constexpr int kDemoGiAnswer = 1688;
inline constexpr int kDemoEvents = 1689;
}  // namespace send

// The editors' fields.
namespace edit {
inline constexpr int kElementLabel = 730;    // + type list index: the value's label
inline constexpr int kValueDesc = 937;       // + type list index
inline constexpr int kValue2Desc = 971;      // + type list index (send lists)
inline constexpr int kTimeRow = 363, kMs = 823, kDate = 825, kWeekday = 362;
inline constexpr int kSin = 496, kRet = 576, kFan = 573, kRii = 593, kTov = 597, kAcc = 595;
inline constexpr int kMeasurand = 760;       // + 0..17 labels of the measurand fields
inline constexpr int kMeasurandHint = 778;
inline constexpr int kMeasurandRows = 779;   // + 0..4 labels of rows 3 to 7
inline constexpr int kNoFaults = 579;
inline constexpr int kFaultsReadOnly = 334, kFaultsEditable = 330;
inline constexpr int kHintType = 1224, kHintCause = 1225, kHintFunInf = 1226;
inline constexpr int kHintMea100 = 814;
}  // namespace edit

// The question before commands that a trigger would send.
namespace guard {
inline constexpr int kAskLead = 1628;        // channel, line; the commands follow, one a line
inline constexpr int kCommand = 1629;        // item, name, type, FUN, INF, trigger
inline constexpr int kHeldNote = 1630;       // channel, line, the commands (console run)
inline constexpr int kAskKeep = 1640;        // the question after them
inline constexpr int kTriggerChoice = 858;   // + trigger: the editor's choices
}  // namespace guard

// ---------------------------------------------------------------- object image

namespace objects {
inline constexpr int kTableFull = 1497;      // %d objects
inline constexpr int kStatus = 1486;         // %d objects, %s from, %s to, %s span
inline constexpr int kColumnCount = 1505;    // the number of columns
inline constexpr int kColumnHeads = 1506;    // + column
}  // namespace objects

// ---------------------------------------------------------------- disturbance records

// One block in the language files.
namespace rec {
inline constexpr int kCaption = 1550;        // window caption and menu item
inline constexpr int kColFault = 1551;       // list columns, 7 texts
inline constexpr int kComplete = 1558, kIncomplete = 1559, kDamaged = 1560;
inline constexpr int kPrimary = 1561, kSecondary = 1562;
inline constexpr int kBtnComtrade = 1563, kBtnPng = 1564, kBtnPdf = 1565;
inline constexpr int kBtnDelete = 1566, kBtnReplay = 1567, kBtnClose = 1568, kBtnHelp = 1569;
inline constexpr int kAskDelete = 1570;      // %s the file
inline constexpr int kDeleteFailed = 1571;   // %s the file, %s the reason
inline constexpr int kOverwrite = 1572;      // %s the base name of the two files
inline constexpr int kWritten = 1573;        // %s the files
inline constexpr int kWriteFailed = 1574;    // %s file and reason
inline constexpr int kNoTimeAxis = 1575;
inline constexpr int kNoSecondary = 1576;
inline constexpr int kOffered = 1577;        // %d fault, %d channel
inline constexpr int kBusy = 1578;           // %d channel
inline constexpr int kCursor = 1579;         // %s ms relative, %s absolute time
inline constexpr int kRms = 1580;
inline constexpr int kProblems = 1581;
inline constexpr int kNotARecord = 1582;     // %s file, %s reason
inline constexpr int kExportCaption = 1583;
inline constexpr int kRevision = 1584, kRevisions = 1585;
inline constexpr int kFormat = 1586, kFormats = 1587;
inline constexpr int kValues = 1588, kValueChoices = 1589;
inline constexpr int kDirectory = 1590;
inline constexpr int kPngFilter = 1591, kPdfFilter = 1592;
inline constexpr int kLineHz = 1593, kLineHzChoices = 1594;
inline constexpr int kOpenOnFetch = 1595;
inline constexpr int kHintList = 1596, kHintPlot = 1597, kHintValues = 1598;
inline constexpr int kTags = 1599;
inline constexpr int kSampleAxis = 1600;     // axis without time: sample numbers
inline constexpr int kTimeAxis = 1601;       // axis: ms relative to the fault
inline constexpr int kNoRecords = 1602;
inline constexpr int kTitle = 1603;          // plot title: %d fault, %s time, %s device
inline constexpr int kProblem0 = 1604;       // one per RecordFault, in its order (22)
inline constexpr int kColChannel = 1626;     // cursor table: channel, value at the cursor
inline constexpr int kColValue = 1627;
}  // namespace rec

// ---------------------------------------------------------------- test plans

// The test-plan window and report: one block, in order.
namespace plan {
inline constexpr int kMenu = 1654, kCaption = 1655, kPlanLabel = 1656, kOpen = 1657, kRun = 1658, kStop = 1659,
                     kSaveReport = 1660, kClose = 1661, kColStep = 1662, kColResult = 1663, kColTime = 1664,
                     kColDetails = 1665;
// Outcomes in the order of plan::Outcome (waiting, running, passed, failed, skipped).
inline constexpr int kOutcome = 1666;
inline constexpr int kCannotRun = 1671, kPlanFilter = 1672, kReportFilter = 1673;
inline constexpr int kReportTitle = 1674, kPlanFile = 1675, kLine = 1676, kIdent = 1677, kStarted = 1678,
                     kLogFile = 1679, kSummary = 1680, kDeciding = 1681, kHint = 1682, kNone = 1683,
                     kWriteFailed = 1684, kDuration = 1685;
}  // namespace plan

// ---------------------------------------------------------------- windows

namespace mainwin {
inline constexpr int kCaption = 499;
inline constexpr int kMenus = 504;           // 504..510, the top-level menus
inline constexpr int kFileItems = 1050, kModeItems = 523, kSendItems = 528, kViewItems = 532;
inline constexpr int kParaItems = 1440, kFilterItems = 683, kHelpItems = 689;
inline constexpr int kGerman = 927, kEnglish = 928;
inline constexpr int kFilterOn = 686, kFilterOff = 687;   // caption of aAFiltAE
inline constexpr int kOffOn = 1139;          // + 1 on
inline constexpr int kDisplayPanel = 1142;   // + 1 online display
inline constexpr int kOutFilterPanel = 1145, kLogFilterPanel = 1146;
inline constexpr int kOnlineHint = 1148;     // + 1 online
inline constexpr int kDisplayHintLog = 1151, kDisplayHintOnline = 1152;
inline constexpr int kInfoPanel = 1192, kLogPanel = 1194;
inline constexpr int kColumnHeads = 1282;    // 1282..1291: "width,caption"
inline constexpr int kLinkNone = 1184, kLinked = 1185, kLinkDown = 1186;
inline constexpr int kPortFailed = 1639;     // a channel that should run and does not
}  // namespace mainwin

// File menu: open and save dialogs and their questions.
namespace filecmd {
inline constexpr int kLogOpen = 1195, kLogSave = 1196;
inline constexpr int kParamOpen = 1218, kParamSave = 1219;
inline constexpr int kInfoOpen = 1065;
inline constexpr int kDeleteLog = 1205;      // format, the log's name
}  // namespace filecmd

namespace print {
inline constexpr int kCaption = 1312, kTargets = 1313, kTargetItems = 1314, kPrinter = 1316, kName = 1317;
inline constexpr int kPdf = 1318, kNote1 = 1319, kNote2 = 1320, kNote3 = 1321, kNotWritten = 1322;
inline constexpr int kRunning = 1190, kSaveTitle = 1464, kSaveFilter = 1465, kDirectory = 1466;
inline constexpr int kHintName = 551;
inline constexpr int kCapture = 1535, kCaptureFilter = 1536;
}  // namespace print

namespace capture {
inline constexpr int kCaption = 1538;        // also the menu item
inline constexpr int kTarget = 1539;         // label, 1540 hint
inline constexpr int kPipe = 1541;           // check box, 1542 hint
inline constexpr int kStart = 1543, kStop = 1544;
inline constexpr int kIdle = 1545;
inline constexpr int kRunning = 1546;        // %d packets, %s target
inline constexpr int kWaiting = 1547;        // %s the pipe (twice)
inline constexpr int kEnded = 1548;          // %s target
inline constexpr int kOnlineOnly = 1549;
}  // namespace capture

namespace objimage {
inline constexpr int kAuto = 1485, kCopy = 1487, kClear = 1489, kExit = 1491, kHelp = 1493;   // hint: + 1
inline constexpr int kAutoHint = 1495, kGridHint = 1496;
}  // namespace objimage

namespace info {
inline constexpr int kCaption = 1323, kTitle = 1324, kVersion = 1325, kCopyright = 1326;
}  // namespace info

namespace helpwin {
inline constexpr int kCaption = 1350, kMissing = 1351, kBack = 1352, kForward = 1353, kHome = 1354;
}  // namespace helpwin

namespace options {
inline constexpr int kCaption = 1231, kCount = 1232, kFirst = 1233;
}  // namespace options

namespace linktest {
inline constexpr int kHint = 1294, kCaption = 1295, kCount = 1296, kFirst = 1297;
}  // namespace linktest

namespace telcolours {
inline constexpr int kCaption = 1400, kSize = 1401, kSample = 1403, kFg = 1404, kHg = 1405, kGap = 1406;
}  // namespace telcolours

namespace tablecolours {
inline constexpr int kFg = 1461, kHg = 1462;
}  // namespace tablecolours

namespace generaldlg {
inline constexpr int kCaption = 556, kAdrMode = 585, kMea = 581, kTimeout = 639, kCall = 641, kLog = 633;
inline constexpr int kDir = 553, kSZt = 1348, kChooseDir = 550, kCreateDir = 552;
}  // namespace generaldlg

namespace channeldlg {
inline constexpr int kCaption = 652;         // + channel index
inline constexpr int kPages = 559;           // 559, 560
inline constexpr int kFktn = 884, kLRes = 568, kLinkAdr = 600, kZyZtV = 924, kAbfr = 603, kZykCl1 = 720;
inline constexpr int kVwE5 = 562, kSpikes = 609, kAend = 921, kAendItems = 922, kCom = 671, kBaud = 655;
inline constexpr int kPari = 891, kData = 899, kStop = 906, kTeLg = 613, kTeLgFree = 911, kTimeOut = 617;
inline constexpr int kTimeOutFree = 914, kWiedH = 615, kZyZtLink = 619, kSVerz = 881, kFRts = 1110;
inline constexpr int kTVor = 629, kTNach = 631;
inline constexpr int kAddEntryText = 1631, kAddCaption = 1632, kAddField = 1633;   // 1634 its hint
inline constexpr int kNotAPort = 1635, kTableFull = 1636;
}  // namespace channeldlg

namespace filter {
inline constexpr int kCaptionOut = 692, kCaptionLog = 693;
inline constexpr int kVon = 704, kBis = 705, kTStat = 706, kTKen = 707, kStatItems = 878, kKenItems = 879;
inline constexpr int kReset = 679, kLoe = 681, kLoeHint = 1481, kFlt = 682, kFltHint = 1480;
inline constexpr int kMode = 694, kJoin = 699, kRowLabel = 703;   // + kind
inline constexpr int kValueHint = 1209, kListHint = 1227;
inline constexpr int kLoad = 1475, kSave = 1476, kFileFilter = 1477, kExt = 1478, kDeleteAsk = 1479;
inline constexpr int kNotDeleted = 1701;     // the file; then its reason
}  // namespace filter

// The send editors' head fields.
namespace sendhead {
inline constexpr int kName = 794, kTrigger = 856, kTypePar = 848, kMinutePar = 723;
inline constexpr int kSender = 493, kCount = 830, kPasses = 832, kRowsPerPass = 851, kWait = 853;
inline constexpr int kModes = 796, kModesSecondary = 844, kDtrOptions = 1074, kDtrHold = 1079;
inline constexpr int kLinkAdr = 590, kLinkIsCa = 841, kCa = 835;
inline constexpr int kCaptionTail = 1189, kDiscard = 1165;
}  // namespace sendhead

namespace listedit {
inline constexpr int kColumns = 1270;        // 1270..1278
inline constexpr int kLoad = 1335, kSave = 1336;
inline constexpr int kLoadName = 1128, kSaveName = 1343;
}  // namespace listedit

namespace teledit {
inline constexpr int kType = 515, kCause = 492, kFunInf = 838;
inline constexpr int kLoad = 1338, kSave = 1339, kLoadName = 1127;
}  // namespace teledit

namespace cmdresp {
inline constexpr int kCaption = 1250, kSwitch = 1251, kHeads = 1260;
inline constexpr int kLoad = 1340, kSave = 1341, kName = 1129;
inline constexpr int kHintCmd = 839, kHintRsp = 1345, kHintValue = 1346;
}  // namespace cmdresp

}  // namespace mv::txt
