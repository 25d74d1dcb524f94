// `graf`: a chart of the rows of a work table. A chart definition (a row of
// `grafy`) names how the data are made: one SELECT of the local SQL, or a
// producer registered by name that leaves the rows in the source alias.
// The data go to the chart as tab-separated text (a header line, then one
// line per record); the chart's settings are kept per user and per source
// alias in `mygraf.dbf` as our own serialised text, so a chart opens next
// time as the user left it. A store row that holds anything else (another
// engine's object) counts as no stored chart.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/model/control.h"
#include "ui/model/rwpropini.h"

namespace xb {
class Cursor;
}

namespace ui {

// What the chart shows, read by a view: categories (first column), series
// (the other columns) and the settings that shape the picture.
class ChartItems : public Control {
 public:
  ChartItems() { Visible = false; }
  std::vector<std::string> categories, series;
  std::vector<std::vector<double>> values;  // values[series][category]
  std::string title, footer;
  bool showTitle = false, showLegend = true, showFooter = false;
  int charttype = 54, type = -4100, barshape = 0, elevation = 15, rotation = 20, gapdepth = 0;
  XB_OBJECT_CLASS();
};

// Makes the chart's rows in the source alias from a WHERE clause.
using ChartProducer = std::function<void(const std::string& whereclause, const std::string& alias)>;
void registerChartProducer(const std::string& name, ChartProducer p);
void unregisterChartProducer(const std::string& name);

class graf : public Container {
 public:
  graf();
  std::string czdrojdaba, whereclause, ctitlegraf, cpatagraf;
  int charttype = 54, type = -4100, barshape = 0, elevation = 15, rotation = 20, perspective = 30, gapdepth = 0;
  int displayblanksas = 1;
  bool ltitlegrafu = false, llegenda = true, lpatagrafu = false, ldatatab = false;
  bool lulozitgraf = false, cijeuzvytvor = false, ldataok = false;
  // The alias of the definitions table, positioned on the chart's row.
  std::string cgrafy = "grafy";

  ChartItems& Olegraf;
  o_rwpropini& O_rwini;

  // Builds the chart from the definition row: the stored chart, else the
  // definition's defaults. False (and no chart) when there are no data.
  bool vytvor();
  bool vytvorgraf();
  bool pripravdata();
  // The data text handed to the chart.
  std::string datatext();
  void nastavdefault();
  void nastavgraf();
  void nacitajzini();
  bool nacitajgraf();
  // Saves every chart of the work table `graf` into the user's store, each
  // row with its own chart's settings (this chart's as they are now).
  void zapisparam();
  void Destroy() override;
  // The user's store: <e_mech><e_cesta less its drive>\PROFILY\<user>\mygraf.DBF,
  // or mygraf.dbf in the current folder without a user or those settings.
  static std::string storePath();
  // The settings as stored in `mojgraf`, and read back (false: not ours).
  std::string settingsText() const;
  bool readSettings(const std::string& text);
  XB_OBJECT_CLASS();

 private:
  xb::Cursor& workTable();
  // Appends this chart's row to the work table and remembers it.
  void ownRow(xb::Cursor& w);
  // This chart's row of the work table, made current; false when gone.
  bool toOwnRow(xb::Cursor& w) const;
  // Writes the settings as they are now into this chart's row.
  void keepSettings();
  uint32_t row_ = 0;
  bool refused_ = false;
};

}  // namespace ui
