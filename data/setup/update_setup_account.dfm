object UpdateSetupAccount: TPoolTemplate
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
      Caption = 'Update account'
      Font.Style = [fsBold]
    end
    object Subtitle: TLabel
      Left = 28
      Top = 26
      Width = 348
      Height = 28
      AutoSize = False
      WordWrap = True
      Caption = 'The account the updates run as.'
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
  object Prompt: TLabel
    Left = 28
    Top = 72
    Width = 440
    Height = 28
    AutoSize = False
    WordWrap = True
    Caption = 'The scheduled updates run under this account. Give its password when the account has one.'
  end
  object UserLabel: TLabel
    Left = 28
    Top = 120
    Width = 80
    Height = 14
    AutoSize = False
    Caption = '&Account:'
  end
  object User: TEdit
    Left = 120
    Top = 116
    Width = 300
    Height = 21
    Hint = 'UPDATE_USER'
  end
  object PassLabel: TLabel
    Left = 28
    Top = 152
    Width = 80
    Height = 14
    AutoSize = False
    Caption = '&Password:'
  end
  object Pass: TEdit
    Left = 120
    Top = 148
    Width = 300
    Height = 21
    Hint = 'UPDATE_PASS'
    PasswordChar = '*'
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
