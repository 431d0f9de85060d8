object Form: TUnknownClass
  BorderIcons = [biSystemMenu]
  BorderStyle = bsSingle
  Caption = 'Good '#12354
  ClientHeight = 100
  ClientWidth = 200
  Font.Height = -12
  Font.Name = 'Tahoma'
  PixelsPerInch = 96
  object Label1: TLabel
    Left = 10
    Top = 20
    Width = 999
    Height = 999
    AutoSize = False
    Caption = 'Fixed size'
  end
  object Button1: TButton
    Left = 10
    Top = 50
    Width = 80
    Height = 25
    Caption = 'Go'
    TabOrder = 0
    OnClick = Button1Click
  end
  object Dialog1: TSaveDialog
    Filter = 'All|*.*'
    Options = [ofFileMustExist]
  end
end
