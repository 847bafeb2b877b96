#pragma once
// The grid of the maker's other apps, in titled sections by collection: the
// fixed collections first, then any others in ascending order; a collection
// without apps shows nothing. Columns are at least 76 wide, 8 apart, at most
// 110. A tile opens its app's page (https only) and shows the shipped icon,
// else the icon from the maker's site (loaded once shown; the service limits
// its size, and it is decoded only within a pixel limit), else the mark.

#include <QAbstractButton>
#include <QImage>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AmbrelAccount/AmbrelOtherApp.h"

class AmbrelAccount;
namespace net {
class HttpTask;
}

class AmbrelMoreApps : public QWidget {
 public:
  using Section = std::pair<std::string, std::vector<AmbrelOtherApp>>;
  static std::vector<Section> sections(const std::vector<AmbrelOtherApp>& apps);
  // How many columns fit `width` (at least one), and how wide each is.
  static int columns(int width);
  static double columnWidth(int width);
  // A downloaded icon as an image: PNG only, at most kMaxIconSide pixels a side.
  static constexpr int kMaxIconSide = 1024;
  static std::optional<QImage> decodeIcon(const std::string& bytes);

  AmbrelMoreApps(AmbrelAccount& account, const std::vector<AmbrelOtherApp>& apps, QWidget* parent = nullptr);
};

class AmbrelAppTile : public QAbstractButton {
 public:
  AmbrelAppTile(AmbrelAccount& account, AmbrelOtherApp app, QWidget* parent = nullptr);
  ~AmbrelAppTile() override;
  const AmbrelOtherApp& app() const { return app_; }
  bool hasIcon() const { return icon_.has_value(); }
  QString caption() const;
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  AmbrelAccount& account_;
  AmbrelOtherApp app_;
  std::optional<QImage> icon_;
  bool loading_ = false;
  std::shared_ptr<net::HttpTask> task_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
