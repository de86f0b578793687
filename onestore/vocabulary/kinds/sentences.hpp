#pragma once

// What every wing's list of sentences shares: the check that no kind is left without its sentence,
// and a lookup that cannot fail. Included only by the wings' own sources.

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace onestore::store::kinds {

// The sentence of a value outside its wing. Kinds are made from the wings' enums, so no file can
// reach it; a number cast to a wing's enum can.
inline constexpr std::string_view OUTSIDE_THE_WING = "Unknown error kind";

// Not constexpr: the list's constant evaluation stops here, which fails the build, when one of
// its kinds has an empty sentence.
void a_kind_has_no_sentence();

// A wing's sentences, its kinds' values as places.
template <std::size_t N>
class Sentences {
  public:
    consteval explicit Sentences(const std::array<std::string_view, N>& list) : list_{list} {
        for (std::string_view sentence : list_) {
            if (sentence.empty()) a_kind_has_no_sentence();
        }
    }

    template <typename WingKind>
    constexpr std::string_view operator[](WingKind kind) const noexcept {
        const auto index = static_cast<std::size_t>(std::to_underlying(kind));
        return index < N ? list_[index] : OUTSIDE_THE_WING;
    }

  private:
    std::array<std::string_view, N> list_;
};

}  // namespace onestore::store::kinds
