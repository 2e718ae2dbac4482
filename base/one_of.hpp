// A plain value that is one of a few forms, each form a type of its own:
//
//   struct ShapeForms {
//     struct Circle { double radius; bool operator==(const Circle&) const = default; };
//     struct Square { double side; bool operator==(const Square&) const = default; };
//     using Value = std::variant<Circle, Square>;
//   };
//   struct Shape : base::OneOf<ShapeForms> { using OneOf::OneOf; };
//
//   Shape shape = Shape::Circle{2.0};         // any form converts to it
//   if (const auto* circle = shape.get_if<Shape::Circle>()) ...
//   std::visit(draw, shape.value);            // the variant stays public for visits
//
// The forms are named through the value's own type. Two values are equal when
// they hold the same form with equal fields.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace vorl::base {

template <typename Forms>
struct OneOf : Forms {
  using Value = typename Forms::Value;

  Value value;

  OneOf() = default;
  template <typename Form>
    requires std::is_constructible_v<Value, Form&&>
  OneOf(Form&& form) : value(std::forward<Form>(form)) {}  // NOLINT: implicit by design

  template <typename Form>
  [[nodiscard]] const Form* get_if() const { return std::get_if<Form>(&value); }
  template <typename Form>
  [[nodiscard]] Form* get_if() { return std::get_if<Form>(&value); }
  template <typename Form>
  [[nodiscard]] bool is() const { return std::holds_alternative<Form>(value); }

  bool operator==(const OneOf& other) const { return value == other.value; }
};

}  // namespace vorl::base
