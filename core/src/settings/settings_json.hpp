/*
 * Ties the settings types to the JSON engine by specialising two of its templates, Enum for the
 * enumerations and Record for the structs. An Enum specialisation carries its keys inline as a
 * constant view of a table in settings.hpp, while a Record specialisation only declares the
 * function that returns its description. Code that reads or writes these types must include this
 * header first, because C++ requires a specialisation to be declared before a use that would
 * instantiate the general template.
 */
#pragma once
// The JSON descriptions of the settings record, its sub-records and its enumerations: member
// keys in declaration order, which members a reader requires, which a writer leaves out when
// unset. With them the record engine (json/record.hpp) reads every one of these records from a
// parsed value, JSON text or JSON bytes and writes it as text or as a parsed value.

#include <span>
#include <string_view>

#include "json/record.hpp"
#include "settings/settings.hpp"

namespace vardello::json {

// A key's position is the enumerator's value: Mode::fli is 7 and kModeKeys[7] is "fli". A new
// enumerator therefore goes in at the same position in both lists, or the texts after it name the
// wrong variants.
template <> struct Enum<Mode> { static constexpr std::span<const std::string_view> keys{kModeKeys}; };
template <> struct Enum<Quality> { static constexpr std::span<const std::string_view> keys{kQualityKeys}; };
// The texts are the strings "64" and "48", but the enumerators behind them have the values 0 and
// 1.
template <> struct Enum<Clock> { static constexpr std::span<const std::string_view> keys{kClockKeys}; };
template <> struct Enum<FrameMode> { static constexpr std::span<const std::string_view> keys{kFrameModeKeys}; };
template <> struct Enum<Aspect> { static constexpr std::span<const std::string_view> keys{kAspectKeys}; };
template <> struct Enum<Filter> { static constexpr std::span<const std::string_view> keys{kFilterKeys}; };
template <> struct Enum<DitherMethod> { static constexpr std::span<const std::string_view> keys{kDitherMethodKeys}; };
template <> struct Enum<DitherWide> { static constexpr std::span<const std::string_view> keys{kDitherWideKeys}; };
template <> struct Enum<Chunky> { static constexpr std::span<const std::string_view> keys{kChunkyKeys}; };
template <> struct Enum<EcmShape> { static constexpr std::span<const std::string_view> keys{kEcmShapeKeys}; };
// The text "ecm" is position 0 here and position 8 in Mode, which is harmless because each type
// has its own table.
template <> struct Enum<EcmMode> { static constexpr std::span<const std::string_view> keys{kEcmModeKeys}; };
template <> struct Enum<SpriteKinds> { static constexpr std::span<const std::string_view> keys{kSpriteKindsKeys}; };
template <> struct Enum<PinKind> { static constexpr std::span<const std::string_view> keys{kPinKindKeys}; };
template <> struct Enum<Vic> { static constexpr std::span<const std::string_view> keys{kVicKeys}; };

// description() is an ordinary function of a full specialisation and not inline, so it is defined
// in one .cpp file, without a template<> prefix.
template <> struct Record<FrameSettings> { static const RecordDescription<FrameSettings>& description(); };
template <> struct Record<Tone> { static const RecordDescription<Tone>& description(); };
template <> struct Record<Palette> { static const RecordDescription<Palette>& description(); };
template <> struct Record<Dither> { static const RecordDescription<Dither>& description(); };
template <> struct Record<Edges> { static const RecordDescription<Edges>& description(); };
template <> struct Record<Cells> { static const RecordDescription<Cells>& description(); };
template <> struct Record<Mixed> { static const RecordDescription<Mixed>& description(); };
template <> struct Record<Ecm> { static const RecordDescription<Ecm>& description(); };
template <> struct Record<Chars> { static const RecordDescription<Chars>& description(); };
template <> struct Record<SpriteSheet> { static const RecordDescription<SpriteSheet>& description(); };
template <> struct Record<Pin> { static const RecordDescription<Pin>& description(); };
template <> struct Record<Avoid> { static const RecordDescription<Avoid>& description(); };
template <> struct Record<KoalaSprites> { static const RecordDescription<KoalaSprites>& description(); };
template <> struct Record<Fli> { static const RecordDescription<Fli>& description(); };
template <> struct Record<Scpu> { static const RecordDescription<Scpu>& description(); };
template <> struct Record<Settings> { static const RecordDescription<Settings>& description(); };

} // namespace vardello::json
