/*
 * Opens an NWB 2 file through HDF5 and plays its first ElectricalSeries as a recording. OpenNwb
 * finds the series, checks the shape, integer type, rate and scale of its dataset, names the
 * channels and hands the open file and dataset to a CNwbRecording. Init must run on that object
 * before Read, because Read checks its bounds against the frame count Init stores. Samples stay on
 * disk until Read selects the frames asked for. HDF5 identifiers are held by CId, so an early
 * return releases what was opened before it.
 */
#include "sim/replay/nwb_file.h"

#include <hdf5.h>

#include <cmath>
#include <vector>

namespace vq::sim::replay {

namespace {

// Upper bound on the second dimension of the data; it limits the per-channel tables and the width
// of the read buffer.
constexpr hsize_t kMaxChannels = 4096;

// Closes an HDF5 identifier at the end of its scope.
class CId {
  public:
    // HDF5 has a separate close call for each kind of identifier, so the caller passes the one
    // that matches. A negative id from a failed open may be stored too; Ok() reports it and the
    // destructor skips it.
    CId(hid_t id, herr_t (*close)(hid_t)) : m_id(id), m_close(close) {}
    ~CId() {
        if (m_id >= 0) {
            m_close(m_id);
        }
    }
    CId(const CId&) = delete;
    CId& operator=(const CId&) = delete;
    // The source is set to -1 so that the identifier is closed once, by its new owner.
    CId(CId&& o) noexcept : m_id(o.m_id), m_close(o.m_close) { o.m_id = -1; }
    hid_t Get() const { return m_id; }
    bool Ok() const { return m_id >= 0; }

  private:
    hid_t m_id;
    herr_t (*m_close)(hid_t);
};

// Returns an empty string when the attribute is missing, is not a string or cannot be read, so a
// caller cannot tell these cases from an empty value.
std::string StringAttribute(hid_t object, const char* name) {
    if (H5Aexists(object, name) <= 0) {
        return {};
    }
    CId attr(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
    CId type(H5Aget_type(attr.Get()), H5Tclose);
    if (!attr.Ok() || !type.Ok() || H5Tget_class(type.Get()) != H5T_STRING) {
        return {};
    }
    // HDF5 allocates variable-length strings itself and returns a pointer, which has to go back
    // through H5free_memory after the copy.
    if (H5Tis_variable_str(type.Get()) > 0) {
        CId mem(H5Tcopy(H5T_C_S1), H5Tclose);
        H5Tset_size(mem.Get(), H5T_VARIABLE);
        char* value = nullptr;
        if (H5Aread(attr.Get(), mem.Get(), &value) < 0 || value == nullptr) {
            return {};
        }
        std::string out(value);
        H5free_memory(value);
        return out;
    }
    const std::size_t size = H5Tget_size(type.Get());
    if (size == 0 || size > 4096) {
        return {};
    }
    // A stored fixed-length string may fill its whole size without a terminator. Asking for one
    // byte more leaves room for it: a 16-byte "ElectricalSeries" is read into 17 bytes.
    std::vector<char> buffer(size + 1, '\0');
    CId mem(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(mem.Get(), size + 1);
    if (H5Aread(attr.Get(), mem.Get(), buffer.data()) < 0) {
        return {};
    }
    return std::string(buffer.data());
}

// When the attribute is missing or does not hold exactly one element, *value is left alone, so
// callers preload a default and may ignore the result. HDF5 converts stored integers and floats to
// double.
bool DoubleAttribute(hid_t object, const char* name, double* value) {
    if (H5Aexists(object, name) <= 0) {
        return false;
    }
    CId attr(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
    CId space(H5Aget_space(attr.Get()), H5Sclose);
    if (!attr.Ok() || H5Sget_simple_extent_npoints(space.Get()) != 1) {
        return false;
    }
    return H5Aread(attr.Get(), H5T_NATIVE_DOUBLE, value) >= 0 && std::isfinite(*value);
}

// The first ElectricalSeries in /acquisition, in name order.
std::string FindElectricalSeries(hid_t file) {
    if (H5Lexists(file, "/acquisition", H5P_DEFAULT) <= 0) {
        return {};
    }
    CId group(H5Gopen2(file, "/acquisition", H5P_DEFAULT), H5Gclose);
    H5G_info_t info{};
    if (!group.Ok() || H5Gget_info(group.Get(), &info) < 0) {
        return {};
    }
    // Links are visited by increasing name, so the choice does not depend on creation order. The
    // second limit bounds the scan of a very large group.
    for (hsize_t i = 0; i < info.nlinks && i < 100000; ++i) {
        char name[256] = {};
        if (H5Lget_name_by_idx(group.Get(), ".", H5_INDEX_NAME, H5_ITER_INC, i, name, sizeof name,
                               H5P_DEFAULT) <= 0) {
            continue;
        }
        H5O_info_t oi{};
        // Datasets and links that do not resolve are skipped here; a series is a group with its
        // own attributes.
        if (H5Oget_info_by_name(group.Get(), name, &oi, H5P_DEFAULT) < 0 ||
            oi.type != H5O_TYPE_GROUP) {
            continue;
        }
        CId series(H5Gopen2(group.Get(), name, H5P_DEFAULT), H5Gclose);
        if (series.Ok() && StringAttribute(series.Get(), "neurodata_type") == "ElectricalSeries") {
            return std::string("/acquisition/") + name;
        }
    }
    return {};
}

// The electrode labels of the series' rows: the electrodes table's "label" column if it has
// one, else the electrode ids.
std::vector<std::string> ElectrodeNames(hid_t file, hid_t series, std::size_t channels) {
    // Names start as e0, e1 and so on, and are replaced only where the table gives a value. Every
    // return therefore has exactly one name per channel, which OpenNwb relies on when it builds
    // the channel list.
    std::vector<std::string> names(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        names[c] = "e" + std::to_string(c);
    }
    if (H5Lexists(series, "electrodes", H5P_DEFAULT) <= 0) {
        return names;
    }
    CId region(H5Dopen2(series, "electrodes", H5P_DEFAULT), H5Dclose);
    CId space(H5Dget_space(region.Get()), H5Sclose);
    // The rows can be matched to channels only if there is one per channel; otherwise the default
    // names stay.
    if (!region.Ok() ||
        H5Sget_simple_extent_npoints(space.Get()) != static_cast<hssize_t>(channels)) {
        return names;
    }
    std::vector<long long> rows(channels);
    if (H5Dread(region.Get(), H5T_NATIVE_LLONG, H5S_ALL, H5S_ALL, H5P_DEFAULT, rows.data()) < 0) {
        return names;
    }
    const char* table = "/general/extracellular_ephys/electrodes";
    // The first column that can be read wins, so "id" is tried only when "label" is absent or
    // unusable.
    for (const char* column : {"label", "id"}) {
        const std::string path = std::string(table) + "/" + column;
        // H5Lexists expects the parent links of a path to exist, so each level is tested before
        // the next.
        if (H5Lexists(file, "/general", H5P_DEFAULT) <= 0 ||
            H5Lexists(file, "/general/extracellular_ephys", H5P_DEFAULT) <= 0 ||
            H5Lexists(file, table, H5P_DEFAULT) <= 0 ||
            H5Lexists(file, path.c_str(), H5P_DEFAULT) <= 0) {
            continue;
        }
        CId data(H5Dopen2(file, path.c_str(), H5P_DEFAULT), H5Dclose);
        CId dspace(H5Dget_space(data.Get()), H5Sclose);
        CId type(H5Dget_type(data.Get()), H5Tclose);
        const hssize_t n = H5Sget_simple_extent_npoints(dspace.Get());
        if (!data.Ok() || n <= 0 || n > 1000000) {
            continue;
        }
        std::vector<std::string> values(static_cast<std::size_t>(n));
        // A label column must hold variable-length strings; a column of another non-integer type
        // falls through to the next candidate.
        if (H5Tget_class(type.Get()) == H5T_STRING && H5Tis_variable_str(type.Get()) > 0) {
            std::vector<char*> text(values.size(), nullptr);
            CId mem(H5Tcopy(H5T_C_S1), H5Tclose);
            H5Tset_size(mem.Get(), H5T_VARIABLE);
            if (H5Dread(data.Get(), mem.Get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, text.data()) < 0) {
                continue;
            }
            for (std::size_t i = 0; i < values.size(); ++i) {
                values[i] = text[i] != nullptr ? text[i] : "";
            }
            // HDF5 allocated each string during the read; they are released after being copied
            // into values.
            H5Dvlen_reclaim(mem.Get(), dspace.Get(), H5P_DEFAULT, text.data());
        } else if (H5Tget_class(type.Get()) == H5T_INTEGER) {
            std::vector<long long> ids(values.size());
            if (H5Dread(data.Get(), H5T_NATIVE_LLONG, H5S_ALL, H5S_ALL, H5P_DEFAULT, ids.data()) <
                0) {
                continue;
            }
            for (std::size_t i = 0; i < values.size(); ++i) {
                values[i] = "e" + std::to_string(ids[i]);
            }
        } else {
            continue;
        }
        // rows[c] is a row index into the table, not an id: with rows {3, 5}, channel 0 takes
        // values[3] and channel 1 takes values[5]. An index outside the column keeps the default
        // name.
        for (std::size_t c = 0; c < channels; ++c) {
            if (rows[c] >= 0 && static_cast<std::size_t>(rows[c]) < values.size()) {
                names[c] = values[static_cast<std::size_t>(rows[c])];
            }
        }
        return names;
    }
    return names;
}

// Owns the open file and dataset and reads frames on demand. Read reuses one scratch buffer, so
// calls on the same object must not overlap.
class CNwbRecording : public CRecording {
  public:
    CNwbRecording(CId file, CId data, std::size_t channels)
        : m_file(std::move(file)), m_data(std::move(data)), m_width(channels) {}

    // Fills the fields inherited from CRecording.
    void Init(const std::string& path, double rate, std::uint64_t frames,
              std::vector<RecordingChannel> channels) {
        m_path = path;
        m_format = "NWB";
        m_rate = rate;
        m_frames = frames;
        m_channels = std::move(channels);
    }

    bool Read(std::uint64_t first, std::size_t count, std::int32_t* out,
              std::string* error) override {
        // Comparing count with the frames left avoids the overflow that first + count could have.
        if (first > m_frames || count > m_frames - first) {
            *error = "read outside the recording";
            return false;
        }
        m_buffer.resize(count * m_width);
        CId space(H5Dget_space(m_data.Get()), H5Sclose);
        const int rank = H5Sget_simple_extent_ndims(space.Get());
        // For a one-dimensional dataset HDF5 uses only the first entry of start and size; the
        // width is then 1, so the buffer size still matches.
        const hsize_t start[2] = {first, 0};
        const hsize_t size[2] = {count, m_width};
        CId memory(H5Screate_simple(rank, size, nullptr), H5Sclose);
        // HDF5 converts 8-bit samples to 16 bits and writes the block row by row, so out is
        // interleaved: with 3 channels, frame first fills out[0] to out[2].
        if (H5Sselect_hyperslab(space.Get(), H5S_SELECT_SET, start, nullptr, size, nullptr) < 0 ||
            H5Dread(m_data.Get(), H5T_NATIVE_INT16, memory.Get(), space.Get(), H5P_DEFAULT,
                    m_buffer.data()) < 0) {
            *error = "cannot read the data of " + m_path;
            return false;
        }
        for (std::size_t i = 0; i < m_buffer.size(); ++i) {
            out[i] = m_buffer[i];
        }
        return true;
    }

  private:
    CId m_file;
    // Declared after m_file so that it is destroyed first and the dataset closes before its file.
    CId m_data;
    std::size_t m_width;
    std::vector<std::int16_t> m_buffer;
};

}  // namespace

std::unique_ptr<CRecording> OpenNwb(const std::string& path, std::string* error) {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // failures are reported as our own messages
    if (H5Fis_hdf5(path.c_str()) <= 0) {
        *error = "not an HDF5 (NWB) file";
        return nullptr;
    }
    CId file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!file.Ok()) {
        *error = "cannot open the HDF5 file";
        return nullptr;
    }
    const std::string seriesPath = FindElectricalSeries(file.Get());
    if (seriesPath.empty()) {
        *error = "no ElectricalSeries in /acquisition";
        return nullptr;
    }
    CId series(H5Gopen2(file.Get(), seriesPath.c_str(), H5P_DEFAULT), H5Gclose);
    if (H5Lexists(series.Get(), "data", H5P_DEFAULT) <= 0) {
        *error = seriesPath + " has no data";
        return nullptr;
    }
    CId data(H5Dopen2(series.Get(), "data", H5P_DEFAULT), H5Dclose);
    CId space(H5Dget_space(data.Get()), H5Sclose);
    CId type(H5Dget_type(data.Get()), H5Tclose);
    const int rank = data.Ok() ? H5Sget_simple_extent_ndims(space.Get()) : -1;
    // A one-dimensional dataset sets only dims[0]; the preset 1 makes it a single channel.
    hsize_t dims[2] = {0, 1};
    if (rank < 1 || rank > 2 || H5Sget_simple_extent_dims(space.Get(), dims, nullptr) < 0) {
        *error = seriesPath + "/data is not a (time x channels) array";
        return nullptr;
    }
    // Read fetches samples as 16-bit integers, so wider types are refused here.
    if (H5Tget_class(type.Get()) != H5T_INTEGER || H5Tget_size(type.Get()) > 2) {
        *error = seriesPath + "/data does not hold 8- or 16-bit integers";
        return nullptr;
    }
    if (dims[0] == 0 || dims[1] == 0 || dims[1] > kMaxChannels) {
        *error = seriesPath + "/data has no samples or too many channels";
        return nullptr;
    }
    // These defaults hold when the attributes are absent: data already in volts, with no offset.
    double conversion = 1.0;
    double offset = 0.0;
    DoubleAttribute(data.Get(), "conversion", &conversion);
    DoubleAttribute(data.Get(), "offset", &offset);
    double rate = 0.0;
    if (H5Lexists(series.Get(), "starting_time", H5P_DEFAULT) > 0) {
        CId start(H5Dopen2(series.Get(), "starting_time", H5P_DEFAULT), H5Dclose);
        DoubleAttribute(start.Get(), "rate", &rate);
    }
    // Written as a negation so that NaN is refused along with zero, which is what a missing rate
    // leaves.
    if (!(rate > 0) || rate > 1e7) {
        *error = seriesPath + " has no starting_time rate (only regularly sampled series play)";
        return nullptr;
    }
    if (!(conversion > 0)) {
        *error = seriesPath + "/data has no valid conversion";
        return nullptr;
    }
    const std::vector<std::string> names =
        ElectrodeNames(file.Get(), series.Get(), static_cast<std::size_t>(dims[1]));
    std::vector<RecordingChannel> channels;
    for (const std::string& name : names) {
        RecordingChannel ch;
        ch.name = name;
        // A conversion of 1.95e-7 volts per bit gives 0.195 uV per bit.
        ch.uvPerBit = conversion * 1e6;  // data * conversion + offset = volts
        ch.offsetUv = offset * 1e6;
        channels.push_back(ch);
    }
    auto rec = std::make_unique<CNwbRecording>(std::move(file), std::move(data),
                                               static_cast<std::size_t>(dims[1]));
    rec->Init(path, rate, dims[0], std::move(channels));
    return rec;
}

}  // namespace vq::sim::replay
