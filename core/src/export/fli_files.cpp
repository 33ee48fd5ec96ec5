/*
 * Writes a converted picture as an FLI file by way of its raw data, decoded as the kind the format
 * names; a failure in either step is passed on unchanged.
 */
#include "export/fli_files.hpp"

#include "fli/data.hpp"

namespace vardello {

Result<std::vector<std::uint8_t>> export_fli_file(const Conversion& conversion, const IndexImage& picture,
                                                  const FliFileFormat& format) {
    const Result<std::vector<std::uint8_t>> data = conversion.picture->data(picture);
    if (!data) return std::unexpected(data.error());
    const Result<FliData> fli = decode_fli_data(*data, format.kind);
    if (!fli) return std::unexpected(fli.error());
    return write_fli_file(format, *fli);
}

} // namespace vardello
