#pragma once
// Our own view of a unit that has none: one row per parameter (a slider, a
// check box for switches, a menu for lists of named values, a number field
// for whole numbers) with its name and value. Changes go to the unit at once;
// the rows follow changes made elsewhere (presets, automation) five times a
// second. Main thread only.

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QMSAudioUnitGenericView : public QWidget {
 public:
  struct Parameter {
    std::uint32_t id = 0;
    std::string name;
    std::string unit;
    float minimum = 0;
    float maximum = 1;
    bool toggled = false;
    bool integer = false;
    bool logarithmic = false;
    std::vector<std::pair<float, std::string>> namedValues;  // a list to pick from when not empty
  };

  // What the view asks of the unit. Called on the main thread.
  class Source {
   public:
    virtual ~Source() = default;
    virtual std::vector<Parameter> parameters() const = 0;
    virtual float value(std::uint32_t id) const = 0;
    virtual void setValue(std::uint32_t id, float value) = 0;
  };

  QMSAudioUnitGenericView(std::shared_ptr<Source> source, const std::string& title, QWidget* parent = nullptr);

  // Reads every value from the unit again.
  void refresh();
  // The parameters shown, one row each.
  std::size_t rowCount() const { return rows_.size(); }

 private:
  struct Row {
    Parameter parameter;
    std::function<void(float)> show;  // puts a value into the row's controls
    float shown = 0;
  };
  std::shared_ptr<Source> source_;
  std::vector<Row> rows_;
  QTimer poll_;
};
