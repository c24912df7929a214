/*
 * Declares the main window as one object holding its buttons, tabs, setting fields, gauges, status
 * bar, menu items and timers. The controls are public members, so command code reads the
 * operator's choices from them and writes results back directly. They hold the window's state but
 * no command logic: apart from the constructor, the one method here arranges the message panel and
 * the gauges. Each control is built with a reference to this form and a name equal to its member
 * name.
 */
#pragma once
// The controls of the main window TTavrelMGxPrg as plain state. Member names are the
// widgets' objectNames.

#include <array>

#include "shell/controls.h"

namespace tavrel {

// Members are constructed in the order they stand here, after the Form base they are handed. Keep
// that in mind when moving one: the page controls take pointers to their tab sheets, so the sheets
// stand above them.
class MainForm : public Form {
public:
    // Runs after the controls below have been built with their defaults, then hides or disables
    // some of them. A control's starting state is therefore its initializer here plus what the
    // constructor changes.
    MainForm();

    // Button bar, left to right.
    Control PanelBtns{*this, "PanelBtns", ControlKind::Panel};
    Button SpdBtnExit{*this, "SpdBtnExit", "退出", "Exit Application"};
    Button SpdBtnOpen{*this, "SpdBtnOpen", "&加载数据", "Load Object File"};
    Button SpdBtnLoadMore{*this, "SpdBtnLoadMore", "加载更多数据"};
    Button SpdBtnDownLoad{*this, "SpdBtnDownLoad", "下载", "下载目标程序到编程器的FLASH中"};
    // Hidden by the constructor; the File menu has its own item for loading a project.
    Button SpdBtnLdPrj{*this, "SpdBtnLdPrj", "打开工程", "加载工程文件"};
    Button AutoSpdBtn{*this, "AutoSpdBtn", "自动", "编程、校验并写入Option Bytes"};
    Button SpdBtnBlankChk{*this, "SpdBtnBlankChk", "查空", "目标MCU Flash查空"};
    Button SpdBtnErase{*this, "SpdBtnErase", "擦除", "在线擦除目标MCU Flash"};
    Button SpdBtnProg{*this, "SpdBtnProg", "编程", "将目标代码写入到MCU的Flash中"};
    Button SpdBtnVerify{*this, "SpdBtnVerify", "校验", "编程数据的校验"};
    Button SpdBtnWrtOPB{*this, "SpdBtnWrtOPB", "写Option Byte", "Option Bytes的写入"};

    // Page control and its tabs.
    TabSheet ChipSett{*this, "ChipSett", "Chip Setting"};
    TabSheet TabSheetFlash{*this, "TabSheetFlash", "Main Flash"};
    // Shows either NVM data or option bytes. The caption is rewritten with each switch between
    // them, and the tab is hidden when the NVM view is drawn for a part without NVM.
    TabSheet TabSheetEEP{*this, "TabSheetEEP", "NVM Data"};
    PageControl ViewPageCtrl{*this, "ViewPageCtrl", {&ChipSett, &TabSheetFlash, &TabSheetEEP}};
    // The 18 columns are the address, 16 hex bytes and the character column, the layout the cell
    // callback in image_views.cpp relies on. The row count is replaced whenever a view is filled
    // or cleared.
    Grid HexViewer{*this, "HexViewer", 18, 25};
    // Needs the same 18 columns as the flash grid, because the same function fills both.
    Grid EEPDataView{*this, "EEPDataView", 18, 25};

    // Left column: chip settings.
    GroupBox GroupBoxChip{*this, "GroupBoxChip", "芯片设置"};
    Label LabelMcu{*this, "LabelMcu", "MCU 型号："};
    Edit MCUNameEdit{*this, "MCUNameEdit"};
    Button DevButton{*this, "DevButton", "..."};
    Label LabelFlash{*this, "LabelFlash", "Flash 容量："};
    Label lbFlashSize{*this, "lbFlashSize", "xxxxKB"};
    RadioGroup RadioGpVolt{*this, "RadioGpVolt", " 接口电平 ", {"3.3V", "5.0V"}, 1};
    RadioGroup RadioGroupBitF{*this, "RadioGroupBitF", " 编程速度 ", {"Slow SWCLK", "Fast SWCLK"}, 1};
    CheckBox ChkBoxBlkEr{*this, "ChkBoxBlkEr", "非空报错退出"};
    CheckBox ChkBoxEnROP{*this, "ChkBoxEnROP", "使能加密功能"};
    // Hidden at start like its neighbours for options that not every part may have. Loads take its
    // state in with the other choices and write it back afterwards, so a load can change the tick.
    CheckBox ChkBoxNVM{*this, "ChkBoxNVM", "擦写数据区"};
    CheckBox ChkBoxEnWDT{*this, "ChkBoxEnWDT", "Enable WatchDog"};
    CheckBox CheckBoxOpt{*this, "CheckBoxOpt", "Program Option Byte", true};
    Button ButtonOpt{*this, "ButtonOpt", "Set Option Byte"};
    Button ButtonLdCFG{*this, "ButtonLdCFG", "Load Config Data"};
    // Gets the bare file name when a file starts a new image set, or the name given to an image
    // read back from a chip. Loading more data into an existing set leaves it alone.
    Edit ProductEdit{*this, "ProductEdit"};  // hidden: the product text the programmers get

    // Left column: programming functions, three tabs.
    GroupBox GroupBoxFunc{*this, "GroupBoxFunc", "烧写功能配置"};
    TabSheet TabSheet1{*this, "TabSheet1", "序列号设置"};
    TabSheet TabSheet2{*this, "TabSheet2", "数量设置和芯片检测"};
    TabSheet TabSheet3{*this, "TabSheet3", "信号输出控制"};
    PageControl PageControlSet{*this, "PageControlSet", {&TabSheet1, &TabSheet2, &TabSheet3}};
    // Serial numbers.
    Label LabelSNC{*this, "LabelSNC", "序列号1初值："};
    // Starts disabled together with the increment, range, address, byte order and online-number
    // controls. Code that switches the serial-number function on has to enable the group.
    Edit SNEdit1{*this, "SNEdit1", "0x00000000", 10};
    Label LabelSnGain{*this, "LabelSnGain", "序列号增量："};
    Edit GainEdit{*this, "GainEdit", "0x01", 4};
    // How many numbers each box downloaded together for stand-alone work may give; 0 when
    // boxes are downloaded one at a time.
    Label LabelSNRange{*this, "LabelSNRange", "每台数量："};
    Edit SNRangeEdit{*this, "SNRangeEdit", "0", 10};
    Label LabelSNAddr{*this, "LabelSNAddr", "序列号地址："};
    Edit AddrEdit{*this, "AddrEdit", "0x0000FFF0", 10};
    CheckBox SNOrderChk{*this, "SNOrderChk", "大端模式(Big Endian)", true};
    // The switch the disabled serial-number fields wait for. The constructor gives it a hint
    // saying that serial numbers are stored only in the Flash area.
    CheckBox CheckBoxSN{*this, "CheckBoxSN", "添加序列号功能"};
    CheckBox ChkBoxPCSN{*this, "ChkBoxPCSN", "允许联机序列号"};
    CheckBox ChkBoxSNDP{*this, "ChkBoxSNDP", "序列号十进制显示"};
    Button ButtonCfgSN{*this, "ButtonCfgSN", "设置固定SN初始数据"};
    // Count limit and chip detection.
    Label LabelNum{*this, "LabelNum", "最大烧写数量："};
    // Disabled until the limit box below is used, so the number shown has no effect on its own as
    // an input.
    SpinEdit SpinEditNum{*this, "SpinEditNum", 0, 0, 999999999, 100};
    CheckBox CheckBoxCtrl{*this, "CheckBoxCtrl", "限制烧写总数"};
    CheckBox ChkBoxAuto{*this, "ChkBoxAuto", "自动芯片检测"};
    Label LabelIn{*this, "LabelIn", "芯片放入稳定时间(ms)： "};
    SpinEdit SpinEditIn{*this, "SpinEditIn", 510, 300, 1500, 30};
    Label LabelOut{*this, "LabelOut", "芯片拿开稳定时间(ms)：  "};
    SpinEdit SpinEditOut{*this, "SpinEditOut", 510, 300, 2000, 30};
    CheckBox ChkBoxRunSHT{*this, "ChkBoxRunSHT", "Run and then Shut"};
    SpinEdit SpinEditRTM{*this, "SpinEditRTM", 500, 100, 2000, 10};
    Label LabelRTM{*this, "LabelRTM", "ms"};
    CheckBox ChkBoxDpFS{*this, "ChkBoxDpFS", "显示文件校验和", true};
    // Signal outputs.
    CheckBox ChkBoxVDD{*this, "ChkBoxVDD", "编程完成后关闭电源输出", true};
    CheckBox CheckBoxRun{*this, "CheckBoxRun", "编程完成后启动芯片"};
    Label LabelVddTim{*this, "LabelVddTim", "上电稳定时间(ms)：     "};
    SpinEdit SpinEditVddTim{*this, "SpinEditVddTim", 100, 100, 2000, 10};
    Label LabelPwdTim{*this, "LabelPwdTim", "掉电稳定时间(ms)：     "};
    SpinEdit SpinEditPwdTim{*this, "SpinEditPwdTim", 100, 10, 2000, 10};
    RadioGroup RadioGrpRST{*this, "RadioGrpRST", "复位信号（RESET）",
                           {"输出常低电平", "关闭输出(高阻)", "输出复位后关闭"}, 0};

    // Left column: communication.
    GroupBox GroupBoxComm{*this, "GroupBoxComm", "通讯配置"};
    Label LabelDevice{*this, "LabelDevice", "选择设备："};
    ComboBox ComboBoxCOM{*this, "ComboBoxCOM", "请选择通讯口......"};
    Button BitBtnFindDev{*this, "BitBtnFindDev", "查找并连接设备"};

    // Right column.
    Label InfoPanel{*this, "InfoPanel", "Device = ??????"};
    // Its height depends on the gauges shown: 356 with four, 278 with eight.
    Control InfoMemo{*this, "InfoMemo", ControlKind::Memo};
    // Index 0 is Gauge1. All eight always exist, and LayOutChannels shows the first four or all of
    // them, so hidden gauges can still be addressed by index.
    std::array<Gauge, 8> Gauges{{{*this, "Gauge1"}, {*this, "Gauge2"}, {*this, "Gauge3"},
                                 {*this, "Gauge4"}, {*this, "Gauge5"}, {*this, "Gauge6"},
                                 {*this, "Gauge7"}, {*this, "Gauge8"}}};
    // File checksum, chip checksum, the image's file; who and where the rows name.
    StatusBar StatusBarX{*this, "StatusBarX", {{"文件校验和：", 160}, {"芯片校验和：", 140}, {"", 420}, {"", 360}}};

    // Main menu.
    MenuItem File1{*this, "File1", "&File"};
    MenuItem Execute1{*this, "Execute1", "&Load Object File", "F3"};
    MenuItem LoadNVMDataFile1{*this, "LoadNVMDataFile1", "Load NVM Data File"};
    MenuItem SaveFile1{*this, "SaveFile1", "&Save Memory to File", "F2"};
    MenuItem SaveNVMDatatoFile1{*this, "SaveNVMDatatoFile1", "Save NVM Data to File"};
    MenuItem SavetoProjectFile1{*this, "SavetoProjectFile1", "Save to Project File", "Ctrl+F2"};
    MenuItem LoadFromProjectFile1{*this, "LoadFromProjectFile1", "Load From Project File", "Ctrl+F3"};
    // The dialog behind it edits live controls, so its choices count for this run as well as being
    // saved.
    MenuItem ConfigLogFile1{*this, "ConfigLogFile1", "Config Log File"};
    // Where each chip's record row goes; the front end's records object handles it.
    MenuItem ProductionRecord1{*this, "ProductionRecord1", "Production &Record..."};
    // Who programs this shift's chips and from which lot; the records object handles it.
    MenuItem OperatorAndLot1{*this, "OperatorAndLot1", "Operator and &Lot..."};
    MenuItem Exit1{*this, "Exit1", "E&xit", "Ctrl+X"};
    MenuItem Command1{*this, "Command1", "&Command"};
    // The chip chooser "...", reachable from the keyboard.
    MenuItem SelectChip1{*this, "SelectChip1", "Select &Chip...", "F6"};
    MenuItem Download1{*this, "Download1", "&Download", "F4"};
    MenuItem AutoProgram1{*this, "AutoProgram1", "&Auto Program", "F5"};
    MenuItem BlankCheck1{*this, "BlankCheck1", "&Blank Check", "F7"};
    MenuItem EraseChip1{*this, "EraseChip1", "&Erase Chip", "F8"};
    MenuItem Programming1{*this, "Programming1", "&Programming", "F9"};
    MenuItem Verification1{*this, "Verification1", "&Verification", "F10"};
    // The member name speaks of option bytes and the menu text of NVM data; code has to use the
    // member name. The same holds for the write item that follows.
    MenuItem ReadOptionByte1{*this, "ReadOptionByte1", "Read NVM Data", "Ctrl+O"};
    MenuItem WriteOptionByte1{*this, "WriteOptionByte1", "Write NVM Byte", "F11"};
    MenuItem ReadMG32xxChipID1{*this, "ReadMG32xxChipID1", "&Read Chip ID", "Ctrl+I"};
    // A check item, because its tick mirrors a station setting. Reading the log configuration sets
    // both together, and a click copies the tick into the setting and saves it.
    MenuItem ReadUidAfterAuto1{*this, "ReadUidAfterAuto1", "Read Chip &UID After Auto", {}, MenuItem::Kind::CheckItem};
    MenuItem ReadChipMemory1{*this, "ReadChipMemory1", "Read Chip Memory", "F12"};
    MenuItem DoFirmwareUpgrade1{*this, "DoFirmwareUpgrade1", "Do Firmware Upgrade"};
    MenuItem StartOfflineProgrm1{*this, "StartOfflineProgrm1", "Start Off-line Progrm"};
    MenuItem ReadAddress1{*this, "ReadAddress1", "Read Address"};
    MenuItem View1{*this, "View1", "&View"};
    MenuItem StationView1{*this, "StationView1", "&Station View", "Ctrl+T"};  // the front end opens it
    MenuItem Help1{*this, "Help1", "&Help"};
    MenuItem About1{*this, "About1", "About", "F1"};
    // Pop-up menus of the message panel and of the NVM grid.
    MenuItem ClearInformation1{*this, "ClearInformation1", "Clear Information"};
    MenuItem CopytoCli1{*this, "CopytoCli1", "Copy Information"};
    MenuItem LoadFileOTP{*this, "LoadFileOTP", "Load From File"};
    MenuItem SaveBuffer1{*this, "SaveBuffer1", "Save to File"};

    Timer Timer1{*this, "Timer1", 10, true};
    Timer Timer2{*this, "Timer2", 100, false};

    // Height of the message panel and tops of the gauges for four or eight channels.
    void LayOutChannels(int channelCount);
};

}  // namespace tavrel
