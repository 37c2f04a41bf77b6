/*
 * Writes small recordings in several electrophysiology and audio formats and returns for each a
 * Fixture that says where it lies and what its channels should look like. A writer fills the
 * channel list first, then takes each sample from Fixture::Raw by channel index and frame, so the
 * order of the list is also the order of channels in the data. Formats laid out by hand go through
 * the little-endian Put helpers and WriteBytes, while EDF, BDF, NWB and sound files go through
 * their libraries. Scales in the Fixture are in microvolts per bit even where the file itself
 * states volts. The writers share no state beyond the directory they are given.
 */
#include "replay_fixtures.h"

#include <edflib.h>
#include <hdf5.h>
#include <sndfile.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vq::sim::test {

namespace {

namespace fs = std::filesystem;

// Some text below is written for six electrodes, such as nSavedChans=7 and snsApLfSy=6,0,1 in
// WriteSpikeGlx, and has to change together with this number.
constexpr std::uint32_t kElectrodes = 6;

// Shifts rather than a memory copy put the low byte first whatever the byte order of the host:
// 0x1234 becomes 34 12.
void Put16(std::vector<std::uint8_t>* b, std::uint16_t v) {
    b->push_back(static_cast<std::uint8_t>(v & 0xFF));
    b->push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>* b, std::uint32_t v) {
    Put16(b, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(b, static_cast<std::uint16_t>(v >> 16));
}
// Copies the bit pattern instead of converting the value: 1.0f is 0x3F800000 and is stored as 00
// 00 80 3F.
void PutF32(std::vector<std::uint8_t>* b, float f) {
    std::uint32_t v = 0;
    std::memcpy(&v, &f, 4);
    Put32(b, v);
}
// Qt's stream format of a QString: byte length, then UTF-16LE (0xFFFFFFFF: null).
void PutText(std::vector<std::uint8_t>* b, const std::string& s) {
    // The length counts bytes, not characters: "n/a" is stored as 6 followed by three 16-bit
    // units.
    Put32(b, static_cast<std::uint32_t>(2 * s.size()));
    for (char c : s) {
        // Going through uint8_t keeps a char above 0x7F from being sign-extended. One char becomes
        // one unit, so the text must be ASCII or Latin-1, not multibyte UTF-8.
        Put16(b, static_cast<std::uint8_t>(c));
    }
}

// Names count from 1; writers whose format counts from 0 rename the channels afterwards.
Fixture Electrodes(std::uint32_t count, double uvPerBit, const std::string& prefix) {
    Fixture f;
    for (std::uint32_t c = 0; c < count; ++c) {
        f.channels.push_back({prefix + std::to_string(c + 1), true, uvPerBit, 0.0});
    }
    return f;
}

// Lays out frame by frame, so channel c of frame i starts at byte 2 * (i * channels + c). Both
// frames and the channel list must be final before the call.
std::vector<std::uint8_t> Interleaved(const Fixture& f, std::uint16_t bias = 0) {
    std::vector<std::uint8_t> b;
    for (std::uint32_t i = 0; i < f.frames; ++i) {
        for (std::uint32_t c = 0; c < f.channels.size(); ++c) {
            Put16(&b, static_cast<std::uint16_t>(static_cast<std::uint16_t>(f.Raw(c, i)) + bias));
        }
    }
    return b;
}

}  // namespace

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // An ofstream doesn't create missing directories, so this has to come before the open.
    // Truncating then lets a fixture be written again over an older one.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) {
    WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// One JSON description and one interleaved data file. The ADC scale is 152.587890625 in the
// Fixture but 0.000152587890625 in the JSON, because the JSON gives that channel in volts.
Fixture WriteOeBinary(const std::string& dir) {
    Fixture f = Electrodes(kElectrodes, 0.19499999284744263, "CH");
    f.channels.push_back({"ADC1", false, 152.587890625, 0.0});
    f.channels.push_back({"ADC2", false, 152.587890625, 0.0});
    std::ostringstream json;
    json << "{\"GUI version\": \"0.4.4.1\", \"continuous\": [{\"folder_name\": "
            "\"Rhythm_FPGA-100.0/\","
         << "\"sample_rate\": 30000, \"num_channels\": " << f.channels.size()
         << ", \"channels\": [";
    for (std::size_t c = 0; c < f.channels.size(); ++c) {
        const bool e = f.channels[c].electrode;
        // The scales are written as text because a stream prints a double with six significant
        // digits by default, which would turn 0.19499999284744263 into 0.195.
        json << (c ? "," : "") << "{\"channel_name\": \"" << f.channels[c].name
             << "\", \"bit_volts\": " << (e ? "0.19499999284744263" : "0.000152587890625")
             << ", \"units\": \"" << (e ? "uV" : "V") << "\"}";
    }
    json << "]}]}";
    const std::string rec = dir + "/experiment1/recording1";
    WriteText(rec + "/structure.oebin", json.str());
    // The directory name must equal folder_name in the JSON above, apart from the trailing slash.
    WriteBytes(rec + "/continuous/Rhythm_FPGA-100.0/continuous.dat", Interleaved(f));
    f.path = dir;
    return f;
}

Fixture WriteOeLegacy(const std::string& dir) {
    // File names out of lexical order: CH2 must come before CH10.
    const char* names[] = {"100_CH1",  "100_CH2",  "100_CH3",  "100_CH9",
                           "100_CH10", "100_CH11", "100_ADC1", "100_ADC2"};
    Fixture f;
    // Three full records of 1024 samples, 3072 frames in all; the record loop below relies on this
    // count.
    f.frames = 3 * 1024;
    for (const char* n : names) {
        const bool e = std::strstr(n, "ADC") == nullptr;
        // Skips the four characters of "100_", so the channel is called CH1 while its file keeps
        // the prefix. The ADC scale of 0.00015 V becomes 150 uV.
        f.channels.push_back({n + 4, e, e ? 0.195 : 0.00015 * 1e6, 0.0});
    }
    for (std::uint32_t c = 0; c < f.channels.size(); ++c) {
        std::string header =
            "header.format = 'Open Ephys Data Format'; \nheader.version = 0.4;\n"
            "header.header_bytes = 1024;\nheader.channel = '" +
            f.channels[c].name +
            "';\nheader.channelType = 'Continuous';\nheader.sampleRate = 30000;\n"
            "header.blockLength = 1024;\nheader.bufferSize = 1024;\n"
            "header.bitVolts = " +
            std::string(f.channels[c].electrode ? "0.195" : "0.00015") + ";\n";
        // Pads with spaces to exactly the header_bytes announced in the text, so that the first
        // record starts at byte 1024. A header text grown beyond that would be cut off here.
        header.resize(1024, ' ');
        std::vector<std::uint8_t> b(header.begin(), header.end());
        for (std::uint32_t r = 0; r < 3; ++r) {
            // The number of the record's first sample as a 64-bit value, low half first: 0, 1024
            // and 2048. The sample count and a zero word follow, which makes 12 bytes ahead of the
            // samples.
            Put32(&b, r * 1024);
            Put32(&b, 0);
            Put16(&b, 1024);
            Put16(&b, 0);
            for (std::uint32_t i = 0; i < 1024; ++i) {
                const auto v = static_cast<std::uint16_t>(f.Raw(c, r * 1024 + i));
                b.push_back(static_cast<std::uint8_t>(v >> 8));  // big-endian samples
                b.push_back(static_cast<std::uint8_t>(v & 0xFF));
            }
            // Ten closing bytes bring a record to 12 + 2048 + 10 = 2070 bytes, and the file to
            // 1024 + 3 * 2070 = 7234.
            for (std::uint8_t m : {0, 1, 2, 3, 4, 5, 6, 7, 8, 255}) {
                b.push_back(m);
            }
        }
        // The list of names and the channel list run in parallel, so index c picks the file that
        // belongs to the channel.
        WriteBytes(dir + "/" + names[c] + ".continuous", b);
    }
    f.path = dir;
    return f;
}

Fixture WriteSpikeGlx(const std::string& dir) {
    // Gain 500 on a 0.6 V, 10-bit probe: 2.34375 uV per bit; the sync word last.
    Fixture f = Electrodes(kElectrodes, 0.6 / 512 / 500 * 1e6, "AP");
    // Electrodes counts from 1, but the channel map below names AP0 to AP5.
    for (std::uint32_t c = 0; c < kElectrodes; ++c) {
        f.channels[c].name = "AP" + std::to_string(c);
    }
    // The sync channel has no gain to divide by, so its step is 0.6 / 512 V, or 1171.875 uV.
    f.channels.push_back({"SY0", false, 0.6 / 512 * 1e6, 0.0});
    // Built ahead of the meta text, which states the size of the data in bytes.
    const std::vector<std::uint8_t> data = Interleaved(f);
    std::ostringstream meta;
    meta << "imSampRate=30000\nnSavedChans=7\nsnsApLfSy=6,0,1\nimAiRangeMax=0.6\nimMaxInt=512\n"
         << "fileSizeBytes=" << data.size() << "\n~imroTbl=(0,384)";
    for (std::uint32_t c = 0; c < kElectrodes; ++c) {
        // The 500 in each entry is the gain used for the electrode scale above; the two must
        // change together.
        meta << "(" << c << " 0 0 500 250 1)";
    }
    meta << "\n~snsChanMap=(6,0,1)";
    for (std::uint32_t c = 0; c < kElectrodes; ++c) {
        meta << "(AP" << c << ";" << c << ":" << c << ")";
    }
    meta << "(SY0;6:6)\n";
    WriteText(dir + "/run_g0_t0.imec0.ap.meta", meta.str());
    WriteBytes(dir + "/run_g0_t0.imec0.ap.bin", data);
    // The path names the .bin file rather than the directory. Its .meta file lies beside it under
    // the same base name.
    f.path = dir + "/run_g0_t0.imec0.ap.bin";
    return f;
}

Fixture WriteSpikeGlxNi(const std::string& dir) {
    // NI stream: 4 multiplexed neural channels at gain 200, one MA, one XA, one digital word.
    const double step = 5.0 / 32768 * 1e6;
    // One step of the converter is 5 / 32768 V, about 152.59 uV. Divided by the gains in the meta
    // text this gives about 0.763 uV for MN and 76.29 uV for MA, while XA keeps the full step.
    Fixture f = Electrodes(4, step / 200, "MN");
    f.channels.push_back({"MA0", false, step / 2, 0.0});
    f.channels.push_back({"XA0", false, step, 0.0});
    f.channels.push_back({"XD0", false, step, 0.0});
    const std::vector<std::uint8_t> data = Interleaved(f);
    std::ostringstream meta;
    meta << "niSampRate=30000\nnSavedChans=7\nsnsMnMaXaDw=4,1,1,1\nniAiRangeMax=5\n"
         << "niMaxInt=32768\nniMNGain=200\nniMAGain=2\nfileSizeBytes=" << data.size()
         << "\n~snsChanMap=(4,1,1,1,1)(MN0;0:0)(MN1;1:1)(MN2;2:2)(MN3;3:3)(MA0;4:4)(XA0;5:5)"
         << "(XD0;6:6)\n";
    // Brings the names back to MN0 to MN3, as the channel map in the meta text has them.
    for (std::uint32_t c = 0; c < 4; ++c) {
        f.channels[c].name = "MN" + std::to_string(c);
    }
    WriteText(dir + "/run_g0_t0.nidq.meta", meta.str());
    WriteBytes(dir + "/run_g0_t0.nidq.bin", data);
    f.path = dir + "/run_g0_t0.nidq.bin";
    return f;
}

namespace {

// An RHD header, version 3.0: `amp` amplifier channels, `aux` auxiliary inputs, `adc` board
// ADC inputs in one signal group, evaluation board mode 0.
std::vector<std::uint8_t> RhdHeaderBytes(std::uint32_t amp, std::uint32_t aux, std::uint32_t adc,
                                         int major = 3, int minor = 0) {
    std::vector<std::uint8_t> b;
    Put32(&b, 0xC6912702u);
    Put16(&b, static_cast<std::uint16_t>(major));
    Put16(&b, static_cast<std::uint16_t>(minor));
    PutF32(&b, 30000.0f);
    Put16(&b, 1);
    for (int i = 0; i < 6; ++i) {
        PutF32(&b, 1.0f);
    }
    Put16(&b, 0);
    PutF32(&b, 1000.0f);
    PutF32(&b, 1000.0f);
    for (int i = 0; i < 3; ++i) {
        Put32(&b, 0xFFFFFFFFu);  // null notes
    }
    // Which fields exist depends on the version, and a field too many or too few would shift
    // whatever follows. Version 1.2 gets the temperature count but neither board mode nor
    // reference channel; 3.0 gets all three.
    if (major > 1 || minor >= 1) {
        Put16(&b, 0);  // temperature sensors
    }
    if (major > 1 || minor >= 3) {
        Put16(&b, 0);  // board mode
    }
    if (major > 1) {
        PutText(&b, "n/a");  // reference channel
    }
    Put16(&b, 1);  // one signal group
    PutText(&b, "Port A");
    PutText(&b, "A");
    Put16(&b, 1);
    // The group's total counts the three kinds of channel together, and the amplifier count
    // follows separately. The number of channel entries written below must equal the total.
    Put16(&b, static_cast<std::uint16_t>(amp + aux + adc));
    Put16(&b, static_cast<std::uint16_t>(amp));
    // Appends one channel entry, with the same text for both of its names. The type is 0 for
    // amplifier, 1 for auxiliary and 3 for board ADC inputs, and order starts again at 0 for each
    // kind.
    auto channel = [&](const std::string& name, int type, int order) {
        PutText(&b, name);
        PutText(&b, name);
        Put16(&b, static_cast<std::uint16_t>(order));
        Put16(&b, static_cast<std::uint16_t>(order));
        Put16(&b, static_cast<std::uint16_t>(type));
        Put16(&b, 1);
        for (int i = 0; i < 6; ++i) {
            Put16(&b, 0);
        }
        PutF32(&b, 0.0f);
        PutF32(&b, 0.0f);
    };
    for (std::uint32_t c = 0; c < amp; ++c) {
        channel("A-00" + std::to_string(c), 0, static_cast<int>(c));
    }
    for (std::uint32_t c = 0; c < aux; ++c) {
        channel("A-AUX" + std::to_string(c + 1), 1, static_cast<int>(c));
    }
    for (std::uint32_t c = 0; c < adc; ++c) {
        channel("ANALOG-IN-" + std::to_string(c + 1), 3, static_cast<int>(c));
    }
    return b;
}

}  // namespace

namespace {

// Header and samples share one file here. Data comes in blocks: n frame numbers, then n samples of
// the first channel, n of the second and so on, unlike the frame-by-frame layout of Interleaved.
Fixture WriteRhd(const std::string& dir, int major, int minor) {
    // The block length depends on the version: 24 blocks make 3072 frames with 128 per block, and
    // 1440 with 60.
    const std::uint32_t n = major >= 3 ? 128 : 60;
    Fixture f = Electrodes(kElectrodes, 0.195, "A-00");
    f.frames = 24 * n;
    for (std::uint32_t c = 0; c < kElectrodes; ++c) {
        f.channels[c].name = "A-00" + std::to_string(c);
    }
    // Unsigned, 0 V at 0: the reader centres raw values on 32768.
    f.channels.push_back({"ANALOG-IN-1", false, 50.354, 32768 * 50.354});
    // The counts passed here, six amplifiers and one ADC, must match the channel list, since the
    // block layout follows from the header.
    std::vector<std::uint8_t> b = RhdHeaderBytes(kElectrodes, 0, 1, major, minor);
    for (std::uint32_t block = 0; block < f.frames / n; ++block) {
        for (std::uint32_t i = 0; i < n; ++i) {
            // Numbers run on across blocks: with 128 frames per block, the second one starts at
            // 128.
            Put32(&b, block * n + i);
        }
        for (std::uint32_t c = 0; c < f.channels.size(); ++c) {
            for (std::uint32_t i = 0; i < n; ++i) {
                // Stores signed values shifted up by half the range: 0 becomes 32768, and -1
                // becomes 65535 + 32768, whose low 16 bits are 32767.
                Put16(&b, static_cast<std::uint16_t>(
                              static_cast<std::uint16_t>(f.Raw(c, block * n + i)) + 32768u));
            }
        }
    }
    WriteBytes(dir + "/session_240101_120000.rhd", b);
    f.path = dir + "/session_240101_120000.rhd";
    return f;
}

}  // namespace

Fixture WriteIntanTraditional(const std::string& dir) {
    return WriteRhd(dir, 3, 0);
}

// A version below 3 selects blocks of 60 frames, and major version 1 leaves the reference channel
// out of the header.
Fixture WriteIntanVersion1(const std::string& dir) {
    return WriteRhd(dir, 1, 2);
}

Fixture WriteIntanSplit(const std::string& dir) {
    Fixture f = Electrodes(kElectrodes, 0.195, "A-00");
    for (std::uint32_t c = 0; c < kElectrodes; ++c) {
        f.channels[c].name = "A-00" + std::to_string(c);
    }
    // Raw 0 stands for 0 V on these inputs, so the last value moves the centre of the signed range
    // to 32768 * 37.4 = 1225523.2 uV.
    for (int a = 1; a <= 3; ++a) {
        f.channels.push_back({"A-AUX" + std::to_string(a), false, 37.4, 32768 * 37.4});
    }
    WriteBytes(dir + "/info.rhd", RhdHeaderBytes(kElectrodes, 3, 0));
    // A copy cut to the electrodes makes Interleaved leave out the auxiliary channels. These
    // samples stay signed, without the shift by 32768 that auxiliary.dat gets.
    Fixture amp = f;
    amp.channels.resize(kElectrodes);
    WriteBytes(dir + "/amplifier.dat", Interleaved(amp));
    std::vector<std::uint8_t> aux;
    for (std::uint32_t i = 0; i < f.frames; ++i) {
        // Starts at index 6 of the full list, so Raw gets the same channel numbers that the
        // returned Fixture uses.
        for (std::uint32_t c = kElectrodes; c < f.channels.size(); ++c) {
            Put16(&aux,
                  static_cast<std::uint16_t>(static_cast<std::uint16_t>(f.Raw(c, i)) + 32768u));
        }
    }
    WriteBytes(dir + "/auxiliary.dat", aux);
    // The recording is spread over three files, so the path is their directory.
    f.path = dir;
    return f;
}

Fixture WriteEdf(const std::string& dir) {
    // Four signals at 0.5 uV per bit, two at 1 uV per bit (rescaled to 0.5), one not a voltage.
    Fixture f;
    for (std::uint32_t c = 0; c < kElectrodes; ++c) {
        f.channels.push_back({"EEG " + std::to_string(c + 1), true, c < 4 ? 0.5 : 1.0, 0.0});
    }
    f.channels.push_back({"Resp", false, 1.0, 0.0});
    // EDFlib creates the file but not the directory it goes in.
    fs::create_directories(dir);
    const std::string path = dir + "/night.edf";
    const int n = static_cast<int>(f.channels.size());
    const int h = edfopen_file_writeonly(path.c_str(), EDFLIB_FILETYPE_EDFPLUS, n);
    if (h < 0) {
        throw std::runtime_error("EDFlib cannot write " + path);
    }
    edf_set_datarecord_duration(h, 1000);  // 10 ms: 300 samples per record
    for (int s = 0; s < n; ++s) {
        const double uv = f.channels[s].uvPerBit;
        // EDFlib counts samples per data record here, not per second: 300 in 10 ms make 30000 Hz.
        edf_set_samplefrequency(h, s, 300);
        edf_set_digital_maximum(h, s, 32767);
        edf_set_digital_minimum(h, s, -32768);
        // Scaling both digital limits by uv makes one bit exactly uv: at 0.5 the range is -16384
        // to 16383.5 over 65535 steps.
        edf_set_physical_maximum(h, s, 32767 * uv);
        edf_set_physical_minimum(h, s, -32768 * uv);
        edf_set_label(h, s, f.channels[s].name.c_str());
        // The unit is what marks Resp as something other than a voltage in the file.
        edf_set_physical_dimension(h, s, f.channels[s].electrode ? "uV" : "l/min");
    }
    std::vector<short> record(300);
    // Only whole records are written, so frames must be a multiple of 300 for the file to hold
    // them all.
    for (std::uint32_t r = 0; r < f.frames / 300; ++r) {
        for (int s = 0; s < n; ++s) {
            for (std::uint32_t i = 0; i < 300; ++i) {
                record[i] = f.Raw(static_cast<std::uint32_t>(s), r * 300 + i);
            }
            // EDFlib takes one signal's samples per call and moves on to the next signal by
            // itself, so the signal loop must run inside the record loop.
            edfwrite_digital_short_samples(h, record.data());
        }
    }
    edfclose_file(h);
    f.path = path;
    return f;
}

Fixture WriteBdf(const std::string& dir) {
    // 24-bit samples at 0.03125 uV per bit: the 16-bit records need a coarser scale.
    Fixture f;
    for (std::uint32_t c = 0; c < 4; ++c) {
        f.channels.push_back({"Cz" + std::to_string(c), true, 0.03125, 0.0});
    }
    fs::create_directories(dir);
    const std::string path = dir + "/eeg.bdf";
    const int h = edfopen_file_writeonly(path.c_str(), EDFLIB_FILETYPE_BDFPLUS, 4);
    if (h < 0) {
        throw std::runtime_error("EDFlib cannot write " + path);
    }
    edf_set_datarecord_duration(h, 1000);
    for (int s = 0; s < 4; ++s) {
        edf_set_samplefrequency(h, s, 300);
        edf_set_digital_maximum(h, s, 8388607);
        edf_set_digital_minimum(h, s, -8388608);
        // The digital limits times 0.03125: 8388607 gives 262143.96875 and -8388608 gives -262144.
        edf_set_physical_maximum(h, s, 262143.96875);
        edf_set_physical_minimum(h, s, -262144);
        edf_set_label(h, s, f.channels[s].name.c_str());
        edf_set_physical_dimension(h, s, "uV");
    }
    std::vector<int> record(300);
    for (std::uint32_t r = 0; r < f.frames / 300; ++r) {
        for (int s = 0; s < 4; ++s) {
            for (std::uint32_t i = 0; i < 300; ++i) {
                // Spreads the values beyond 16 bits. The product must stay within the 24-bit
                // limits set above, so Raw may not exceed 13981 in size: 13981 * 600 = 8388600.
                record[i] = f.Raw(static_cast<std::uint32_t>(s), r * 300 + i) * 600;
            }
            edfwrite_digital_samples(h, record.data());
        }
    }
    edfclose_file(h);
    f.path = path;
    // Tells the test that stored samples are 600 times Raw, so one step of Raw is 600 * 0.03125 =
    // 18.75 uV.
    f.rawFactor = 600;
    return f;
}

Fixture WriteNwb(const std::string& dir) {
    Fixture f = Electrodes(kElectrodes, 0.195, "L");
    // The series lists the table's rows in reverse: channel k is electrode row 5 - k.
    for (std::uint32_t c = 0; c < kElectrodes; ++c) {
        f.channels[c].name = "shank0-" + std::to_string(kElectrodes - 1 - c);
    }
    fs::create_directories(dir);
    const std::string path = dir + "/session.nwb";
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    // With a variable-length string type HDF5 expects the address of a char pointer, hence &value
    // and not value.
    auto stringAttr = [](hid_t obj, const char* name, const char* value) {
        const hid_t type = H5Tcopy(H5T_C_S1);
        H5Tset_size(type, H5T_VARIABLE);
        const hid_t space = H5Screate(H5S_SCALAR);
        const hid_t a = H5Acreate2(obj, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
        H5Awrite(a, type, &value);
        H5Aclose(a);
        H5Sclose(space);
        H5Tclose(type);
    };
    auto doubleAttr = [](hid_t obj, const char* name, double value) {
        const hid_t space = H5Screate(H5S_SCALAR);
        const hid_t a = H5Acreate2(obj, name, H5T_NATIVE_DOUBLE, space, H5P_DEFAULT, H5P_DEFAULT);
        H5Awrite(a, H5T_NATIVE_DOUBLE, &value);
        H5Aclose(a);
        H5Sclose(space);
    };
    stringAttr(file, "nwb_version", "2.5.0");
    const hid_t general = H5Gcreate2(file, "/general", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t ephys =
        H5Gcreate2(general, "extracellular_ephys", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t table = H5Gcreate2(ephys, "electrodes", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    stringAttr(table, "neurodata_type", "DynamicTable");
    {
        const hsize_t n = kElectrodes;
        const hid_t space = H5Screate_simple(1, &n, nullptr);
        const hid_t type = H5Tcopy(H5T_C_S1);
        H5Tset_size(type, H5T_VARIABLE);
        std::vector<std::string> labels;
        std::vector<const char*> ptrs;
        // Labels go in row order, shank0-0 to shank0-5. Channel 0 refers to row 5 and so is
        // expected under the name shank0-5.
        for (std::uint32_t r = 0; r < kElectrodes; ++r) {
            labels.push_back("shank0-" + std::to_string(r));
        }
        // Pointers are taken only once the labels are complete, because a growing vector moves its
        // strings and would leave earlier pointers dangling.
        for (const std::string& l : labels) {
            ptrs.push_back(l.c_str());
        }
        const hid_t d =
            H5Dcreate2(table, "label", type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        H5Dwrite(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, ptrs.data());
        H5Dclose(d);
        H5Tclose(type);
        H5Sclose(space);
    }
    const hid_t acq = H5Gcreate2(file, "/acquisition", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    // A series of another type sorts first and must be passed over.
    const hid_t other = H5Gcreate2(acq, "Accelerometer", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    stringAttr(other, "neurodata_type", "TimeSeries");
    H5Gclose(other);
    const hid_t es = H5Gcreate2(acq, "ElectricalSeries", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    stringAttr(es, "neurodata_type", "ElectricalSeries");
    {
        // Time is the first dimension and channel the second. HDF5 stores rows in C order, so the
        // buffer below is filled frame by frame.
        const hsize_t dims[2] = {f.frames, kElectrodes};
        const hid_t space = H5Screate_simple(2, dims, nullptr);
        const hid_t d =
            H5Dcreate2(es, "data", H5T_STD_I16LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        std::vector<std::int16_t> v;
        for (std::uint32_t i = 0; i < f.frames; ++i) {
            for (std::uint32_t c = 0; c < kElectrodes; ++c) {
                v.push_back(f.Raw(c, i));
            }
        }
        // The memory type is the host's own while the dataset is little-endian; HDF5 converts
        // between them where they differ.
        H5Dwrite(d, H5T_NATIVE_INT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data());
        // Volts per bit, as the unit below says; it equals the 0.195 uV of the Fixture.
        doubleAttr(d, "conversion", 0.195e-6);
        doubleAttr(d, "offset", 0.0);
        stringAttr(d, "unit", "volts");
        H5Dclose(d);
        H5Sclose(space);
    }
    {
        const hid_t space = H5Screate(H5S_SCALAR);
        const hid_t d = H5Dcreate2(es, "starting_time", H5T_NATIVE_DOUBLE, space, H5P_DEFAULT,
                                   H5P_DEFAULT, H5P_DEFAULT);
        const double zero = 0.0;
        H5Dwrite(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &zero);
        // The sampling rate hangs on starting_time as an attribute, and the series carries no
        // timestamps of its own.
        doubleAttr(d, "rate", 30000.0);
        H5Dclose(d);
        H5Sclose(space);
    }
    {
        const hsize_t n = kElectrodes;
        const hid_t space = H5Screate_simple(1, &n, nullptr);
        const hid_t d = H5Dcreate2(es, "electrodes", H5T_NATIVE_INT, space, H5P_DEFAULT,
                                   H5P_DEFAULT, H5P_DEFAULT);
        // Holds 5, 4, 3, 2, 1, 0: entry k is the table row of data column k. A reader that ignored
        // it would give the channels their labels in the wrong order.
        int rows[kElectrodes];
        for (std::uint32_t c = 0; c < kElectrodes; ++c) {
            rows[c] = static_cast<int>(kElectrodes - 1 - c);
        }
        H5Dwrite(d, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, rows);
        H5Dclose(d);
        H5Sclose(space);
    }
    // By default HDF5 keeps a file open until its last object is closed, so the groups are
    // released before the file.
    H5Gclose(es);
    H5Gclose(acq);
    H5Gclose(table);
    H5Gclose(ephys);
    H5Gclose(general);
    H5Fclose(file);
    f.path = path;
    return f;
}

namespace {

Fixture WriteSound(const std::string& path, int format) {
    Fixture f;
    // 5000000 uV over 32764 steps, about 152.6 uV per bit. Neither channel is marked as an
    // electrode.
    const double uv = 5000.0 * 1000 / 32764;
    f.channels = {{"wav1", false, uv, 0.0}, {"wav2", false, uv, 0.0}};
    fs::create_directories(fs::path(path).parent_path());
    SF_INFO info{};
    info.samplerate = 30000;
    info.channels = 2;
    info.format = format;
    SNDFILE* s = sf_open(path.c_str(), SFM_WRITE, &info);
    if (s == nullptr) {
        throw std::runtime_error("libsndfile cannot write " + path);
    }
    std::vector<short> frames;
    for (std::uint32_t i = 0; i < f.frames; ++i) {
        frames.push_back(f.Raw(0, i));
        frames.push_back(f.Raw(1, i));
    }
    // This call counts frames, not single values: the buffer holds two shorts for each frame.
    sf_writef_short(s, frames.data(), f.frames);
    // Closing completes the file, so it must happen before a reader opens the path.
    sf_close(s);
    f.path = path;
    return f;
}

}  // namespace

Fixture WriteWav(const std::string& dir) {
    return WriteSound(dir + "/tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

// FLAC is lossless, so 16-bit samples come back unchanged and the expectations are the same as for
// WAV.
Fixture WriteFlac(const std::string& dir) {
    return WriteSound(dir + "/tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
}

Fixture WriteRaw(const std::string& dir) {
    Fixture f = Electrodes(8, 0.25, "raw");
    std::vector<std::uint8_t> b(64, 0xEE);  // a header of our own, skipped by --raw-offset
    const std::vector<std::uint8_t> data = Interleaved(f);
    b.insert(b.end(), data.begin(), data.end());
    WriteBytes(dir + "/dump.i16", b);
    f.path = dir + "/dump.i16";
    // A raw dump says nothing about itself, so these arguments carry its layout. They repeat the 8
    // channels, the 0.25 uV per bit and the 64 header bytes from above and must change with them.
    f.extraArgs = {"--raw-rate",       "30000", "--raw-channels", "8",
                   "--raw-uv-per-bit", "0.25",  "--raw-offset",   "64"};
    return f;
}

}  // namespace vq::sim::test
