/*
 * Creates the presenter and hands it its panel: attach records the screen's number and whether it
 * has a top inset, then treats the panel's current frame as its rest and reapplies the hit
 * rectangle.
 */
#include "presentation/PanelPresenter.h"

#include "presentation/PanelPlacement.h"
#include "presentation/RazodDisplay.h"

std::shared_ptr<PanelPresenter>
PanelPresenter::create(Services services, const PageState &page,
                       const PageChannel &channel) {
  // The constructor is private, so make_shared cannot reach it.
  return std::shared_ptr<PanelPresenter>(
      new PanelPresenter(services, page, channel));
}

void PanelPresenter::attach(std::shared_ptr<platform::Panel> panel,
                            const platform::Screen &screen) {
  panel_ = std::move(panel);
  razodScreenID = RazodDisplay::id(screen);
  razodScreenHasHW = screen.safeAreaTopInset > 0;
  restsAt(screen, panel_->frame());
  setHitRect(hitRectInPanel);
}

platform::Rect PanelPresenter::restFrame(const platform::Screen &screen) {
  return PanelPlacement::restFrame(
      screen, {panelWidth, panelHeight},
      services_.userDefaults.stringValue("quorin.placement")
          .value_or(std::string(PanelPlacement::edge)));
}
