object MainForm: TMainForm
  Left = 317
  Top = 326
  BorderIcons = [biSystemMenu, biMinimize]
  BorderStyle = bsSingle
  Caption = 'KOVALDE'
  ClientHeight = 268
  ClientWidth = 300
  Color = clBtnFace
  Font.Charset = SHIFTJIS_CHARSET
  Font.Color = clWindowText
  Font.Height = -12
  Font.Name = #65325#65331' '#65328#12468#12471#12483#12463
  Font.Style = []
  Position = poDefaultPosOnly
  PixelsPerInch = 96
  TextHeight = 12
  object Label1: TLabel
    Left = 8
    Top = 8
    Width = 280
    Height = 20
    Alignment = taCenter
    Caption = '    CONVERTE ARQUIVOS .BIN PARA .HEX    '
    Color = clRed
    Font.Charset = ANSI_CHARSET
    Font.Color = clWindowText
    Font.Height = -13
    Font.Name = 'Consolas'
    Font.Style = [fsBold]
    Layout = tlCenter
    ParentColor = False
    ParentFont = False
  end
  object Label7: TLabel
    Left = 8
    Top = 40
    Width = 280
    Height = 20
    Alignment = taCenter
    Caption = '   UTILIZE FLASH_MAGIC PARA GRAVAR LPC  '
    Color = clYellow
    Font.Charset = ANSI_CHARSET
    Font.Color = clWindowText
    Font.Height = -13
    Font.Name = 'Consolas'
    Font.Style = [fsBold]
    Layout = tlCenter
    ParentColor = False
    ParentFont = False
  end
  object Label2: TLabel
    Left = 8
    Top = 72
    Width = 280
    Height = 20
    Alignment = taCenter
    Caption = '   CLIQUE NO BOTAO ABAIXO PARA INICIAR  '
    Color = clTeal
    Font.Charset = ANSI_CHARSET
    Font.Color = clYellow
    Font.Height = -13
    Font.Name = 'Consolas'
    Font.Style = [fsBold]
    Layout = tlCenter
    ParentColor = False
    ParentFont = False
  end
  object Label4: TLabel
    Left = 40
    Top = 192
    Width = 224
    Height = 14
    Caption = 'TRADUCAO: EQUIPE KOVALDE, DEZEMBRO 2026'
    Font.Charset = ANSI_CHARSET
    Font.Color = clWindowText
    Font.Height = -12
    Font.Name = 'Consolas'
    Font.Style = [fsBold]
    ParentFont = False
  end
  object Label6: TLabel
    Left = 40
    Top = 208
    Width = 217
    Height = 14
    Caption = 'Versao original no link abaixo:'
    Font.Charset = ANSI_CHARSET
    Font.Color = clWindowText
    Font.Height = -12
    Font.Name = 'Consolas'
    Font.Style = [fsBold]
    ParentFont = False
  end
  object Label5: TLabel
    Left = 40
    Top = 224
    Width = 213
    Height = 12
    Caption = 'https://kovalde.example.org/'
  end
  object Label3: TLabel
    Left = 40
    Top = 240
    Width = 114
    Height = 12
    Caption = 'TARVESK Ver. 1.00'
  end
  object ConvertBtn: TButton
    Left = 64
    Top = 120
    Width = 169
    Height = 49
    Caption = 'ABRIR ARQUIVO .BIN'
    TabOrder = 0
    OnClick = ConvertBtnClick
  end
  object HexOpenDlg: TOpenDialog
    Filter = 'BIN'#12501#12449#12452#12523'(*.bin)|*.bin'
    FilterIndex = 1
    Options = [ofHideReadOnly, ofAllowMultiSelect, ofPathMustExist, ofFileMustExist, ofEnableSizing]
    Left = 256
    Top = 128
  end
end
