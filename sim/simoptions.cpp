/*
 * Turns the command line into a SimOptions value. OptionTable describes the options, the parser
 * splits the arguments by it, and Apply converts and checks each given value and writes it over
 * the default. The helpers throw BadValue at the first bad value, and ParseSimOptions turns that
 * into a message, so no exception of this kind leaves it. The caller's options change only when
 * everything was accepted.
 */
#include "sim/simoptions.h"

#include "sim/instrument.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QHostAddress>

#include <cmath>
#include <limits>

namespace {

// Thrown inside the parser only, to leave the option checks at the first bad value.
struct BadValue {
    // The whole sentence for the user, without the program name, which the caller puts in front.
    QString Message;
};

// All three texts go into one arg call, so a percent sign typed by the user is not taken for a
// placeholder. A bad port reads: invalid value for --port: 'abc' (expected 0..65535).
QString Describe(const QString& option, const QString& text, const QString& expected) {
    return QStringLiteral("invalid value for --%1: '%2' (expected %3)").arg(option, text, expected);
}

// Returns a finite number within the bounds or throws. The upper bound always belongs to the
// range; lowInclusive decides about the lower one, so with a low of 0 it tells "0 is allowed" from
// "must be positive".
double ToDouble(const QString& option, const QString& text, double low, double high, bool lowInclusive,
                const QString& expected) {
    bool ok = false;
    // This conversion uses the C locale whatever the system's language, so 2.2 is read and 2,2 is
    // refused.
    const double v = text.trimmed().toDouble(&ok);
    // The parser of numbers accepts the words nan and inf, and NaN would slip through both range
    // comparisons, hence the separate test for a finite value.
    if (!ok || !std::isfinite(v) || v > high || (lowInclusive ? v < low : v <= low))
        throw BadValue{Describe(option, text, expected)};
    return v;
}

// Checks the range in 64 bits, before callers narrow the result to int, so a huge number is
// refused and not cut down to a valid one. Fractions such as 1.5 are refused as well.
std::int64_t ToInteger(const QString& option, const QString& text, std::int64_t low, std::int64_t high,
                       const QString& expected) {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok || v < low || v > high) throw BadValue{Describe(option, text, expected)};
    return v;
}

// Both ends are allowed: 0 keeps a fault off and 1 applies it to every frame.
double ToRate(const QString& option, const QString& text) {
    return ToDouble(option, text, 0.0, 1.0, true, QStringLiteral("a probability from 0 to 1"));
}

// Holds one object per option, used to declare it, to look it up and to name it in messages, so a
// name is spelled in one place. The defaults in the help texts are only words: the parser is given
// none, and the real ones are in SimOptions, so a change must be made in both. An option without a
// value name, such as KeyOpen, is a plain switch.
struct OptionTable {
    // An ordinary switch to the parser; ParseSimOptions looks for it and hands back the text, so
    // nothing is printed here.
    QCommandLineOption Help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")};
    QCommandLineOption Listen{QStringLiteral("listen"),
                              QStringLiteral("IPv4 address to listen on (default 127.0.0.1)."),
                              QStringLiteral("ADDR")};
    QCommandLineOption Port{QStringLiteral("port"),
                            QStringLiteral("TCP port, for tests only; the station always dials 5003 "
                                           "(default 5003; 0 picks a free port, shown with --verbose)."),
                            QStringLiteral("N")};
    QCommandLineOption Speed{
        QStringLiteral("speed"),
        QStringLiteral("Instrument time runs X times faster than real time (default 1)."),
        QStringLiteral("X")};
    QCommandLineOption ClockStart{QStringLiteral("clock-start"),
                                  QStringLiteral("First value of the instrument clock, in ticks of 64 us "
                                                 "(default 0, or just after the preloaded records)."),
                                  QStringLiteral("TICKS")};
    QCommandLineOption Period{QStringLiteral("period"),
                              QStringLiteral("Real-time interval between live frames, in ms (default 100)."),
                              QStringLiteral("MS")};
    QCommandLineOption MeasPeriod{QStringLiteral("meas-period"),
                                  QStringLiteral("Measurement period of a test, in seconds of instrument "
                                                 "time (default 60)."),
                                  QStringLiteral("SECONDS")};
    QCommandLineOption Init{QStringLiteral("init"),
                            QStringLiteral("Real-time length of the power-on initialisation (mode 0), in "
                                           "seconds (default 1; 0 skips it)."),
                            QStringLiteral("SECONDS")};
    QCommandLineOption V0{
        QStringLiteral("v0"),
        QStringLiteral("Voltage of the test object at the start of a test, in V (default 2.2)."),
        QStringLiteral("VOLTS")};
    QCommandLineOption VInf{QStringLiteral("vinf"),
                            QStringLiteral("Voltage the object tends to, in V (default 1.2)."),
                            QStringLiteral("VOLTS")};
    QCommandLineOption Tau{QStringLiteral("tau"),
                           QStringLiteral("Time constant of the discharge, in seconds of instrument time "
                                          "(default 3600)."),
                           QStringLiteral("SECONDS")};
    QCommandLineOption Noise{QStringLiteral("noise"),
                             QStringLiteral("Standard deviation of the noise on each reading, in V (default "
                                            "0.002; 0 makes readings deterministic)."),
                             QStringLiteral("VOLTS")};
    QCommandLineOption KeyOpen{
        QStringLiteral("key-open"),
        QStringLiteral("Start with the measuring key open (default: closed at start).")};
    QCommandLineOption Eeprom{QStringLiteral("eeprom"),
                              QStringLiteral("EEPROM capacity in records, 1..65535 (default 1040)."),
                              QStringLiteral("N")};
    QCommandLineOption Preload{
        QStringLiteral("preload"),
        QStringLiteral("Records stored at start, as left by an earlier test (default 0)."),
        QStringLiteral("N")};
    QCommandLineOption Junk{
        QStringLiteral("junk"),
        QStringLiteral("Fault: chance per frame of 1..16 junk bytes before it (default 0)."),
        QStringLiteral("RATE")};
    QCommandLineOption Split{
        QStringLiteral("split"),
        QStringLiteral("Fault: chance per frame of splitting it over two TCP writes 30 ms "
                       "apart (default 0)."),
        QStringLiteral("RATE")};
    QCommandLineOption BadChecksum{QStringLiteral("bad-checksum"),
                                   QStringLiteral("Fault: chance per frame of a wrong checksum (default 0)."),
                                   QStringLiteral("RATE")};
    QCommandLineOption Type2{QStringLiteral("type2"),
                             QStringLiteral("Fault: chance per frame of frame type 2, checksum correct "
                                            "(default 0)."),
                             QStringLiteral("RATE")};
    QCommandLineOption Seq0{QStringLiteral("seq0"),
                            QStringLiteral("Fault: chance per frame of sequence number 0, checksum correct "
                                           "(default 0)."),
                            QStringLiteral("RATE")};
    QCommandLineOption Burst{QStringLiteral("burst"),
                             QStringLiteral("Fault: every Nth write carries five frames at once (default 0, "
                                            "off)."),
                             QStringLiteral("N")};
    // Here 1 is the ordinary behaviour, so Apply refuses 0, unlike the counts where 0 means off.
    QCommandLineOption RecordBurst{QStringLiteral("record-burst"),
                                   QStringLiteral("Uploads up to N records at once: the record frames of "
                                                  "the N oldest records held go out in one write "
                                                  "(default 1)."),
                                   QStringLiteral("N")};
    QCommandLineOption ClockRestart{
        QStringLiteral("clock-restart-after"),
        QStringLiteral("Fault: the instrument clock restarts from 0 once N frames "
                       "were sent (default 0, off)."),
        QStringLiteral("N")};
    QCommandLineOption Silence{
        QStringLiteral("silence"),
        QStringLiteral("Fault: after AFTER frames, send nothing for SECONDS (real time) "
                       "while keeping the connection (default off)."),
        QStringLiteral("AFTER:SECONDS")};
    QCommandLineOption BufferOverflow{
        QStringLiteral("buffer-overflow"),
        QStringLiteral("Fault: the Nth record stored while records wait raises the buffer overflow alarm "
                       "(default 0, off)."),
        QStringLiteral("N")};
    QCommandLineOption CloseEvery{QStringLiteral("close-every"),
                                  QStringLiteral("Fault: close each connection after N frames (default 0, "
                                                 "off)."),
                                  QStringLiteral("N")};
    QCommandLineOption Refuse{QStringLiteral("refuse"),
                              QStringLiteral("Fault: close every connection at once during the first SECONDS "
                                             "after start (default 0)."),
                              QStringLiteral("SECONDS")};
    QCommandLineOption Flood{QStringLiteral("flood"),
                             QStringLiteral("Fault: from the first connection on, send nothing but KIND "
                                            "for SECONDS (real time), then close the connection; KIND is "
                                            "live (valid live frames) or zeros (default off)."),
                             QStringLiteral("KIND:SECONDS")};
    QCommandLineOption FloodRate{QStringLiteral("flood-rate"),
                                 QStringLiteral("Bytes a second of the flood (default 0: as fast as the "
                                                "connection takes them)."),
                                 QStringLiteral("BYTES")};
    QCommandLineOption FloodDeaf{QStringLiteral("flood-deaf"),
                                 QStringLiteral("Fault: read nothing the station sends during the flood "
                                                "(default off).")};
    QCommandLineOption Seed{QStringLiteral("seed"),
                            QStringLiteral("Seed of the random generators for noise and faults (default 1)."),
                            QStringLiteral("N")};
    QCommandLineOption Verbose{QStringLiteral("verbose"),
                               QStringLiteral("One line per notable event on stderr (default off).")};
    QCommandLineOption LogCommands{QStringLiteral("log-commands"),
                                   QStringLiteral("Append each received command frame to FILE as one line of "
                                                  "hex (default off)."),
                                   QStringLiteral("FILE")};

    // The parser knows only the options in this list, so a new member must be added here as well,
    // or its use would be rejected as unknown. The help text follows this order.
    QList<QCommandLineOption> All() const {
        return {Help,        Listen,       Port,    Speed,       ClockStart,     Period,  MeasPeriod,
                Init,        V0,           VInf,    Tau,         Noise,          KeyOpen, Eeprom,
                Preload,     Junk,         Split,   BadChecksum, Type2,          Seq0,    Burst,
                RecordBurst, ClockRestart, Silence, CloseEvery,  BufferOverflow, Refuse,  Flood,
                FloodRate,   FloodDeaf,    Seed,    Verbose,     LogCommands};
    }
};

// Writes only what was given, so the defaults in SimOptions stand for the rest. It throws at the
// first bad value and leaves the earlier ones already written, so it must be given a scratch
// object. The order here is fixed and does not depend on the order of the arguments.
void Apply(const QCommandLineParser& p, const OptionTable& t, SimOptions& o) {
    const auto given = [&](const QCommandLineOption& opt) { return p.isSet(opt); };
    // When an option is repeated, the parser returns its last value.
    const auto value = [&](const QCommandLineOption& opt) { return p.value(opt); };
    // The long name stands last in an option with two names, which suits the two dashes in the
    // messages.
    const auto name = [](const QCommandLineOption& opt) { return opt.names().constLast(); };

    if (given(t.Listen)) {
        const QString text = value(t.Listen).trimmed();
        QHostAddress address;
        // Host names are not looked up, so localhost is refused. IPv6 text does parse as an
        // address, and the protocol test turns it away.
        if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol)
            throw BadValue{Describe(name(t.Listen), text, QStringLiteral("a literal IPv4 address"))};
        o.ListenAddress = address.toString();
    }
    if (given(t.Port))
        o.Port = int(ToInteger(name(t.Port), value(t.Port), 0, 65535, QStringLiteral("0..65535")));
    if (given(t.Speed))
        o.Speed = ToDouble(name(t.Speed), value(t.Speed), 0.0, 1e7, false, QStringLiteral("a number > 0"));
    // The highest value is the last one before the clock wraps, so the clock then passes to 0
    // after a single tick.
    if (given(t.ClockStart))
        o.ClockStart = ToInteger(name(t.ClockStart), value(t.ClockStart), 0, ClockModulus - 1,
                                 QStringLiteral("0..2^48-1 ticks"));
    if (given(t.Period))
        o.PeriodMs = int(ToInteger(name(t.Period), value(t.Period), 1, 60000, QStringLiteral("1..60000 ms")));
    if (given(t.MeasPeriod)) {
        // The upper limit keeps the period within 32 bits: 274877 s at 15625 ticks a second are
        // 4294953125 ticks, just below 2^32.
        const QString expected = QStringLiteral("seconds from 0.000064 up to 274877 (32 bits of ticks)");
        o.MeasPeriodSeconds =
            ToDouble(name(t.MeasPeriod), value(t.MeasPeriod), 0.0, 274877.0, false, expected);
        // A positive number can still round to no ticks at all: 0.00003 s is 0.47 of a tick and is
        // refused, while 0.00004 s is 0.63 and counts as one. The instrument's measurement loop
        // needs at least one tick to move on.
        if (std::llround(o.MeasPeriodSeconds * double(TicksPerSecond)) < 1)
            throw BadValue{Describe(name(t.MeasPeriod), value(t.MeasPeriod), expected)};
    }
    if (given(t.Init))
        o.InitSeconds =
            ToDouble(name(t.Init), value(t.Init), 0.0, 3600.0, true, QStringLiteral("0..3600 seconds"));
    const QString volts = QStringLiteral("volts from 0 to 10000");
    // The two voltages are checked separately and not against each other, so a final voltage above
    // the first is accepted and makes the curve rise.
    if (given(t.V0)) o.V0 = ToDouble(name(t.V0), value(t.V0), 0.0, 10000.0, true, volts);
    if (given(t.VInf)) o.VInf = ToDouble(name(t.VInf), value(t.VInf), 0.0, 10000.0, true, volts);
    // Zero is excluded because the instrument divides by the time constant.
    if (given(t.Tau))
        o.TauSeconds = ToDouble(name(t.Tau), value(t.Tau), 0.0, 1e12, false, QStringLiteral("seconds > 0"));
    if (given(t.Noise))
        o.NoiseVolts =
            ToDouble(name(t.Noise), value(t.Noise), 0.0, 100.0, true, QStringLiteral("0..100 volts"));
    // Switches are set without asking whether they were given, since absence itself means off.
    o.KeyOpen = given(t.KeyOpen);
    // The upper limit matches the record count in a telemetry frame, which has 16 bits.
    if (given(t.Eeprom))
        o.EepromCapacity =
            int(ToInteger(name(t.Eeprom), value(t.Eeprom), 1, 65535, QStringLiteral("1..65535")));
    // Must come after the EEPROM option, because the capacity just set is the limit. A preload of
    // 500 with an EEPROM of 400 is refused whichever was typed first.
    if (given(t.Preload))
        o.Preload = int(ToInteger(name(t.Preload), value(t.Preload), 0, o.EepromCapacity,
                                  QStringLiteral("0 up to the EEPROM capacity (%1)").arg(o.EepromCapacity)));
    if (given(t.Junk)) o.JunkRate = ToRate(name(t.Junk), value(t.Junk));
    if (given(t.Split)) o.SplitRate = ToRate(name(t.Split), value(t.Split));
    if (given(t.BadChecksum)) o.BadChecksumRate = ToRate(name(t.BadChecksum), value(t.BadChecksum));
    if (given(t.Type2)) o.Type2Rate = ToRate(name(t.Type2), value(t.Type2));
    if (given(t.Seq0)) o.Seq0Rate = ToRate(name(t.Seq0), value(t.Seq0));
    const QString count = QStringLiteral("a whole number, 0 for off");
    // The largest int, so the casts below cannot change a number that passed the check.
    constexpr std::int64_t manyFrames = std::numeric_limits<int>::max();
    if (given(t.Burst)) o.BurstEvery = int(ToInteger(name(t.Burst), value(t.Burst), 0, manyFrames, count));
    if (given(t.RecordBurst))
        o.RecordBurst =
            int(ToInteger(name(t.RecordBurst), value(t.RecordBurst), 1, 65535, QStringLiteral("1..65535")));
    if (given(t.ClockRestart))
        o.ClockRestartAfter =
            int(ToInteger(name(t.ClockRestart), value(t.ClockRestart), 0, manyFrames, count));
    if (given(t.CloseEvery))
        o.CloseEvery = int(ToInteger(name(t.CloseEvery), value(t.CloseEvery), 0, manyFrames, count));
    if (given(t.BufferOverflow))
        o.BufferOverflowAfter = int(
            ToInteger(name(t.BufferOverflow), value(t.BufferOverflow), 0, 65535, QStringLiteral("0..65535")));
    // The value 500:10 means silence for 10 seconds after 500 frames. A count of 0 is allowed, but
    // the length must be positive.
    if (given(t.Silence)) {
        const QString text = value(t.Silence);
        const QString expected = QStringLiteral("AFTER:SECONDS, a frame count and seconds > 0");
        // Empty parts are kept: "5:" gives two parts and fails later on the empty number, while
        // "5" and "1:2:3" fail on the number of parts.
        const QStringList parts = text.split(QLatin1Char(':'));
        if (parts.size() != 2) throw BadValue{Describe(name(t.Silence), text, expected)};
        // The helpers would quote only the part they were given. Catching and throwing again puts
        // the whole text into the message, so 5:x is reported as '5:x' and not as 'x'.
        try {
            o.SilenceAfter = int(ToInteger(name(t.Silence), parts[0], 0, manyFrames, expected));
            o.SilenceSeconds = ToDouble(name(t.Silence), parts[1], 0.0, SecondsPerDay, false, expected);
        } catch (const BadValue&) {
            throw BadValue{Describe(name(t.Silence), text, expected)};
        }
    }
    // Zero is accepted here and means the same as leaving the option out.
    if (given(t.Refuse))
        o.RefuseSeconds = ToDouble(name(t.Refuse), value(t.Refuse), 0.0, SecondsPerDay, true,
                                   QStringLiteral("0..86400 seconds"));
    if (given(t.Flood)) {
        const QString text = value(t.Flood);
        const QString expected = QStringLiteral("KIND:SECONDS, live or zeros and seconds > 0");
        const QStringList parts = text.split(QLatin1Char(':'));
        if (parts.size() != 2) throw BadValue{Describe(name(t.Flood), text, expected)};
        // The kind must match exactly, in lower case and without spaces around it, whereas the
        // seconds after the colon may have spaces.
        if (parts[0] == QLatin1String("live"))
            o.FloodKind = SimOptions::Flood::LiveFrames;
        else if (parts[0] == QLatin1String("zeros"))
            o.FloodKind = SimOptions::Flood::ZeroBytes;
        else
            throw BadValue{Describe(name(t.Flood), text, expected)};
        // As for silence, the message must quote the full value and not just the seconds.
        try {
            o.FloodSeconds = ToDouble(name(t.Flood), parts[1], 0.0, SecondsPerDay, false, expected);
        } catch (const BadValue&) {
            throw BadValue{Describe(name(t.Flood), text, expected)};
        }
    }
    // Accepted without a flood too; the options are not checked for belonging together.
    if (given(t.FloodRate))
        o.FloodBytesPerSecond = ToDouble(name(t.FloodRate), value(t.FloodRate), 0.0, 1e10, true,
                                         QStringLiteral("bytes a second, 0 for as fast as taken"));
    o.FloodDeaf = given(t.FloodDeaf);
    if (given(t.Seed)) {
        bool ok = false;
        // Not read with ToInteger, whose signed 64-bit result could not hold seeds above 2^63-1.
        o.Seed = value(t.Seed).trimmed().toULongLong(&ok);
        if (!ok)
            throw BadValue{
                Describe(name(t.Seed), value(t.Seed), QStringLiteral("an unsigned 64-bit number"))};
    }
    o.Verbose = given(t.Verbose);
    if (given(t.LogCommands)) {
        o.LogCommandsFile = value(t.LogCommands);
        // Opened only as a test, so that a bad path is reported before the server starts; the file
        // closes again at the end of the block. Append mode keeps what is there but creates a
        // missing file, which is why this stands last: an earlier bad value leaves no new file
        // behind.
        QFile file(o.LogCommandsFile);
        if (o.LogCommandsFile.isEmpty() || !file.open(QIODevice::Append | QIODevice::Text))
            throw BadValue{QStringLiteral("cannot open the --log-commands file '%1' for appending")
                               .arg(o.LogCommandsFile)};
    }
}

} // namespace

// Message is filled for Help and Error and left alone for Run. Wrong syntax is found before help,
// and help before bad values: --help with a bad port number still shows the help, but --help with
// an unknown option is an error.
SimOptionsResult ParseSimOptions(const QStringList& arguments, SimOptions& options, QString& message) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("kvr7-sim: a stand-alone KvR7 instrument for the station's demos and tests.\n"
                       "Serves telemetry frames on TCP and takes the station's command frames. Fault\n"
                       "options are off by default; a RATE is a chance per frame from 0 to 1."));
    // Makes -port mean --port; by default Qt would read it as the four short options p, o, r and
    // t.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const OptionTable table;
    parser.addOptions(table.All());
    // Uses parse and not process, which would print the error and end the program itself, leaving
    // the caller no choice of exit code.
    if (!parser.parse(arguments)) {
        message = parser.errorText();
        return SimOptionsResult::Error;
    }
    if (parser.isSet(table.Help)) {
        message = parser.helpText();
        return SimOptionsResult::Help;
    }
    // All settings are named options, so a stray word, such as a value whose option was forgotten,
    // is an error and is not ignored.
    if (!parser.positionalArguments().isEmpty()) {
        message = QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst());
        return SimOptionsResult::Error;
    }
    // Filled apart from the caller's object, since Apply may stop halfway; the copy at the end
    // happens only after full success.
    SimOptions parsed;
    try {
        Apply(parser, table, parsed);
    } catch (const BadValue& bad) {
        message = bad.Message;
        return SimOptionsResult::Error;
    }
    options = parsed;
    return SimOptionsResult::Run;
}
