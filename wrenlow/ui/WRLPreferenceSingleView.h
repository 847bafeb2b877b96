#pragma once
// One pane of the preference window, of a fixed size, named by its identifier.

#include <QIcon>
#include <QWidget>
#include <string>

class WRLPreferenceSingleView : public QWidget {
  Q_OBJECT
 public:
  WRLPreferenceSingleView(std::string identifier, QIcon image, QSize size, QWidget* parent = nullptr);

  const std::string& identifier() const { return identifier_; }
  const QIcon& image() const { return image_; }

 private:
  std::string identifier_;
  QIcon image_;
};
