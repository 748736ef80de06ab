object UpdateSetupSchedule: TPoolTemplate
  Caption = '$TITLE$ Setup'
  ClientHeight = 360
  ClientWidth = 495
  BorderStyle = bsDialog
  Font.Name = 'Tahoma'
  Font.Height = -11
  object Header: TPanel
    Left = 0
    Top = 0
    Width = 495
    Height = 58
    Align = alTop
    BevelOuter = bvNone
    Color = clWhite
    object Title: TLabel
      Left = 16
      Top = 8
      Width = 360
      Height = 14
      AutoSize = False
      Caption = 'Update schedule'
      Font.Style = [fsBold]
    end
    object Subtitle: TLabel
      Left = 28
      Top = 26
      Width = 348
      Height = 28
      AutoSize = False
      WordWrap = True
      Caption = 'When should $TITLE$ look for updates?'
    end
    object Logo: TImage
      Left = 396
      Top = 13
      Width = 88
      Height = 31
      Center = True
      Picture.Data = {
        0954474946496D61676547494638396158001F00F200002F6FB51F3A5FFFFFFF
        9CC3EB2E8B3AC0392B0000000000002C0000000058001F000003F908BADCFE30
        CA4965B838EBCDBBFF60288E64699E68AAAE6CEBBE702CCF74BD0AB870E57A90
        FB98DE6FF7E309712FA372B80B029BCF1E50AA9366A8CE9660C0ED7AB9562C36
        EA1473C64FD6F6CB0E0F795931DC87CCD299372E61CF1E84CB69644D68506984
        2A6B7B04031A7E5780869087688729897C6D576F6575918378942E6B7D5D5636
        A741A45EA6A8A76B05B07DACAD35AFB18DB3B433B605B2195D018C17C218C2C0
        C1C5C15EB4A3AAA6C6C6BFC3C9C4D5BA3EAAA58DD38CC4C8DFC8D6D3BA4B4BDB
        DF5CC9E3E1EAE0D725D1E3DED6E2EEEF23F1E8D2DCEDDEF721C0E86D38A66CDE
        BF8308132A5CC8B0A1C3871F2A489C48B1628504003B}
    end
  end
  object HeaderLine: TBevel
    Left = 0
    Top = 58
    Width = 495
    Height = 2
    Align = alTop
    Shape = bsTopLine
  end
  object Keep: TRzCheckBox
    Left = 28
    Top = 80
    Width = 440
    Height = 17
    Caption = '&Look for updates automatically'
    Hint = 'UPDATE_KEEP'
  end
  object DayLabel: TLabel
    Left = 48
    Top = 116
    Width = 60
    Height = 14
    AutoSize = False
    Caption = '&Day:'
  end
  object Day: TComboBox
    Left = 120
    Top = 112
    Width = 160
    Height = 21
    Style = csDropDownList
    Hint = 'UPDATE_DATE'
    Items.Strings = (
    'Every Day'
    'Every Monday'
    'Every Tuesday'
    'Every Wednesday'
    'Every Thursday'
    'Every Friday'
    'Every Saturday'
    'Every Sunday')
  end
  object TimeLabel: TLabel
    Left = 48
    Top = 148
    Width = 60
    Height = 14
    AutoSize = False
    Caption = '&Time:'
  end
  object Time: TComboBox
    Left = 120
    Top = 144
    Width = 160
    Height = 21
    Style = csDropDownList
    Hint = 'UPDATE_TIME'
    Items.Strings = (
    '12:00 AM'
    '1:00 AM'
    '2:00 AM'
    '3:00 AM'
    '4:00 AM'
    '5:00 AM'
    '6:00 AM'
    '7:00 AM'
    '8:00 AM'
    '9:00 AM'
    '10:00 AM'
    '11:00 AM'
    '12:00 PM'
    '1:00 PM'
    '2:00 PM'
    '3:00 PM'
    '4:00 PM'
    '5:00 PM'
    '6:00 PM'
    '7:00 PM'
    '8:00 PM'
    '9:00 PM'
    '10:00 PM'
    '11:00 PM')
  end
  object Buttons: TPanel
    Left = 0
    Top = 312
    Width = 495
    Height = 48
    Align = alBottom
    BevelOuter = bvNone
    object ButtonLine: TBevel
      Left = 0
      Top = 0
      Width = 495
      Height = 2
      Align = alTop
      Shape = bsTopLine
    end
    object Back: TButton
      Left = 236
      Top = 13
      Width = 75
      Height = 23
      Caption = '< &Back'
      TabOrder = 0
      Tag = 2
    end
    object Next: TButton
      Left = 311
      Top = 13
      Width = 75
      Height = 23
      Caption = '&Next >'
      Default = True
      TabOrder = 1
      Tag = 1
    end
    object Cancel: TButton
      Left = 400
      Top = 13
      Width = 75
      Height = 23
      Caption = 'Cancel'
      TabOrder = 2
      Tag = 3
    end
  end
end
